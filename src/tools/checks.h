// The checks of the tools' settings, made when a settings page is left and
// when velta-cli reads its options. Both front ends call these, so the same
// input gets the same refusal and the same text.
//
// A check that fails returns a Refusal: the message id, its "%1"/"%2"
// arguments and the message box style; the front end shows it. Where a limit
// is broken the field has already taken the new value ("stored, then
// refused"); a number that cannot be read leaves its field unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace velta::tools {

struct Refusal {
    unsigned messageId = 0;  // 0: accepted
    std::string a1, a2;
    unsigned style = 0x30;   // report::MB_ICONEXCLAMATION or report::MB_OK

    explicit operator bool() const { return messageId != 0; }
    // The formatted text of the message.
    std::string Text() const;
};

// The byte limits of the texts.
constexpr std::size_t kMaxMergeFile = 260;
constexpr std::size_t kMaxPattern = 255;
// The bytes of a number field that are read.
constexpr std::size_t kMaxNumberText = 31;
// The bytes of the merge file name read for the open test, and of a name
// taken from a file dialog or a drop.
constexpr std::size_t kMaxNameRead = 255;
// The range of the sort's key column.
constexpr unsigned kMinKeyColumn = 1;
constexpr unsigned kMaxKeyColumn = 32767;

// An unsigned decimal number, spaces and tabs allowed around it, from at most
// kMaxNumberText bytes of `text`. Not a number: AFX_IDP_PARSE_INT, `value`
// unchanged. Outside [lo, hi]: `value` stored, then AFX_IDP_PARSE_INT_RANGE
// with lo and hi.
Refusal ReadUnsigned(std::string_view text, unsigned& value, unsigned lo, unsigned hi);
// The sort key column: ReadUnsigned with 1 and 32767.
Refusal ReadKeyColumn(std::string_view text, unsigned& keyColumn);

// A text field with a byte limit: stored, then AFX_IDP_PARSE_STRING_SIZE with
// the limit when it is longer.
Refusal StoreText(std::string_view text, std::string& field, std::size_t limit);

// The merge page's test when merge is on: IDS_MERGE_OPEN_CAUSE (style 0)
// with the name and the cause, when the first kMaxNameRead bytes of `name`
// cannot be opened for reading; IDS_NOT_REGULAR instead when they name a
// device, a FIFO or a socket. The message's %1 is the name read, as
// report::DisplayName shows it.
Refusal CheckMergeFileReadable(std::string_view name);
// The same test on the first `bytesRead` bytes of `name`: velta-cli reads
// its argument whole (up to kMaxMergeFile bytes), not through the page's
// edit field.
Refusal CheckMergeFileReadable(std::string_view name, std::size_t bytesRead);

// The user's text of a pattern (UTF-8) in the code page's bytes:
// IDS_PATTERN_CHARSET with the code page number when it cannot be
// represented; IDS_PATTERN_NEWLINE when it holds a line feed or a zero byte.
Refusal ConvertPattern(std::string_view utf8, const platform::CodePage& codePage,
                       std::string& bytes);
// The same for a pattern in the locale's charset (a command-line argument).
Refusal ConvertLocalePattern(std::string_view text, const platform::CodePage& codePage,
                             std::string& bytes);

// The grep page's test when grep is on: IDS_GREP_EMPTY (style 0) for an empty
// pattern.
Refusal CheckPatternGiven(std::string_view pattern);

}  // namespace velta::tools
