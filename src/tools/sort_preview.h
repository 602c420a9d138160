// What the sort page's preview shows of an input file: its first lines in
// the run's code page, each character with the byte column it starts at,
// and the key that a key column gives each line.
//
// Rules:
// - at most kPreviewLines lines and kPreviewBytes bytes of text are shown.
//   They are read with plain reads from the file's start (never a mapping of
//   the whole file), and only when the preview asks for them;
// - the code page is the one chosen, or for an automatic choice the one a
//   run would find in the input (platform::DetectText over the bytes its
//   decision looks at), or the locale's for a text without bytes from 0x80;
// - lines and keys are the sort's: a line ends after its line feed, UTF-8's
//   byte order mark and a final 0x1A belong to no line, and a line's key runs
//   from the key column up to, but not including, its last byte (MakeEntry).
//   A line that the byte limit cuts is taken to go on: its key runs to the
//   end of what is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace velta::tools {

constexpr std::size_t kPreviewLines = 20;
constexpr std::size_t kPreviewBytes = 4096;

// One character of a line as the preview shows it.
struct PreviewCell {
    enum class Kind {
        Text,     // `text` is the character
        Tab,      // a tab (0x09)
        Control,  // another control character (below 0x20, 0x7F, U+0080 to U+009F)
        Bytes,    // bytes that are no character of the code page: shown as they are
    };
    unsigned column;  // the byte column of its first byte, from 1
    unsigned length;  // its bytes
    Kind kind;
    std::string text;  // UTF-8; for Text only
};

struct PreviewLine {
    std::string bytes;      // the line's bytes without its line feed
    bool lineFeed = false;  // a line feed ends it
    bool cut = false;       // the byte limit cut it: it goes on in the file
    std::vector<PreviewCell> cells;

    // The line's length as the sort counts it: its line feed included.
    unsigned SortLength() const;
};

// The key of a line: the byte columns from `first` (from 1) on, `length` of
// them; a length of 0 is an empty key.
struct KeyColumns {
    unsigned first = 0;
    unsigned length = 0;
    bool operator==(const KeyColumns&) const = default;
};
KeyColumns KeyOf(const PreviewLine& line, unsigned keyColumn);

// The cell of `line` that holds byte column `column`; -1 past its bytes.
int CellAt(const PreviewLine& line, unsigned column);
// The column that picking `column` of `line` chooses: the first byte column
// of the character there, or `column` itself past the line's characters.
unsigned PickColumn(const PreviewLine& line, unsigned column);
// The key column one character on from `column` along `line` (one column
// on past its characters), and one character back (column 1 at the least).
unsigned NextColumn(const PreviewLine& line, unsigned column);
unsigned PreviousColumn(const PreviewLine& line, unsigned column);

// The cells of a line's bytes by the code page's rule.
std::vector<PreviewCell> SplitLine(std::string_view bytes, const platform::CodePage& codePage);

struct InputPreview {
    enum class State {
        Lines,       // `lines` holds at least one line
        NoName,      // no input is named
        Missing,     // there is no such file
        Unreadable,  // it cannot be opened or read (a folder, no permission)
        Empty,       // it holds no line
    };
    State state = State::NoName;
    std::string name;
    int error = 0;  // Unreadable: the system's error number (0: it is no regular file, or unknown)
    unsigned codePage = 0;
    bool automatic = false;  // the code page was found in the file
    bool mark = false;       // UTF-8's byte order mark begins it
    bool more = false;       // the file goes on after the lines shown
    std::vector<PreviewLine> lines;
};

// Reads the preview of the input `name` in the code page of `choice`;
// `language` is the user's locale name (platform::LocaleName).
InputPreview ReadInputPreview(const std::string& name, const platform::CodePageChoice& choice,
                              std::string_view language);

// The same for bytes already read: `head` is the file's start, `atEnd` says
// whether it is the whole file.
InputPreview PreviewOfText(std::string_view head, bool atEnd, const platform::CodePageChoice& choice,
                           std::string_view language);

}  // namespace velta::tools
