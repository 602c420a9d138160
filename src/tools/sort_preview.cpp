/*
 * Turns the start of a sort input into lines of character cells and moves a key column across them
 * by whole characters. ReadInputPreview fetches a bounded head of the file and hands it to
 * PreviewOfText, which settles the code page, sets a byte order mark aside, cuts at line feeds and
 * has SplitLine make the cells. Columns count bytes from 1, so a multi-byte character covers
 * several, and the column functions rely on the cells lying in column order.
 */
#include "tools/sort_preview.h"

#include <algorithm>
#include <cerrno>

#include "platform/characters.h"
#include "platform/detect.h"
#include "platform/file.h"
#include "tools/checks.h"
#include "tools/line_table.h"
#include "tools/tool.h"

namespace velta::tools {

namespace {

// `bytes` must not be empty. The single-byte tests come before `decoded`, so a control byte is
// classed as such even when decoding fails.
PreviewCell::Kind KindOf(std::string_view bytes, bool decoded, const std::string& text) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1 && b == 0x09) return PreviewCell::Kind::Tab;
    if (bytes.size() == 1 && (b < 0x20 || b == 0x7F)) return PreviewCell::Kind::Control;
    if (!decoded) return PreviewCell::Kind::Bytes;
    // U+0080 to U+009F, the second set of controls.
    const auto t0 = static_cast<unsigned char>(text[0]);
    if (text.size() == 2 && t0 == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) return PreviewCell::Kind::Control;
    return PreviewCell::Kind::Text;
}

}  // namespace

// The line feed counts as part of the line: "abc" with one gives 4, but 3 as the unended last line
// of the file. A cut line has at least one more byte in the file, hence the same + 1.
unsigned PreviewLine::SortLength() const {
    const auto n = static_cast<unsigned>(bytes.size());
    return lineFeed || cut ? n + 1 : n;
}

KeyColumns KeyOf(const PreviewLine& line, unsigned keyColumn) {
    if (keyColumn < kMinKeyColumn) return {};
    const unsigned length = line.SortLength();
    // An empty last line has no bytes to make an entry from, so its key length is 0.
    if (length == 0) return {keyColumn, 0};
    const LineEntry entry = MakeEntry(0, length, keyColumn);
    return {keyColumn, entry.keyLength};
}

// Returns -1 outside the line's bytes, which includes the line feed's position. With cells at
// columns 1, 2 and 4, column 3 finds the cell at 4 as the first beyond it and so yields index 1,
// the two-byte character at 2.
int CellAt(const PreviewLine& line, unsigned column) {
    if (column < 1 || column > line.bytes.size()) return -1;
    // The cells are in column order; the last that starts at or before it.
    const auto it = std::upper_bound(line.cells.begin(), line.cells.end(), column,
                                     [](unsigned c, const PreviewCell& cell) { return c < cell.column; });
    return it == line.cells.begin() ? -1 : static_cast<int>(it - line.cells.begin()) - 1;
}

// Snaps to the start of the character; a column outside the line stays as it is.
unsigned PickColumn(const PreviewLine& line, unsigned column) {
    const int cell = CellAt(line, column);
    return cell < 0 ? column : line.cells[static_cast<std::size_t>(cell)].column;
}

// Steps past the whole character: from 2 or 3 within a two-byte cell at 2, the result is 4.
// Outside the cells it moves by one byte.
unsigned NextColumn(const PreviewLine& line, unsigned column) {
    const int cell = CellAt(line, column);
    unsigned next = column + 1;
    if (cell >= 0) {
        const PreviewCell& c = line.cells[static_cast<std::size_t>(cell)];
        next = c.column + c.length;
    }
    return std::min(next, kMaxKeyColumn);
}

unsigned PreviousColumn(const PreviewLine& line, unsigned column) {
    if (column <= kMinKeyColumn) return kMinKeyColumn;
    const int cell = CellAt(line, column);
    if (cell >= 0) {
        const PreviewCell& c = line.cells[static_cast<std::size_t>(cell)];
        // From inside a character, the first step back goes to its own start.
        if (c.column < column) return c.column;
        return cell > 0 ? line.cells[static_cast<std::size_t>(cell) - 1].column : kMinKeyColumn;
    }
    // Past the line's end, one byte back may land inside the last character, so the result is
    // snapped to its start.
    return PickColumn(line, column - 1);
}

std::vector<PreviewCell> SplitLine(std::string_view bytes, const platform::CodePage& codePage) {
    std::vector<PreviewCell> cells;
    platform::CharacterDecoder decoder(codePage);
    std::string text;
    for (const platform::Character& ch : platform::SplitCharacters(bytes, codePage)) {
        const std::string_view piece = bytes.substr(ch.offset, ch.length);
        const bool decoded = decoder.Decode(piece, text);
        PreviewCell cell{static_cast<unsigned>(ch.offset) + 1, static_cast<unsigned>(ch.length),
                         KindOf(piece, decoded, text), {}};
        if (cell.kind == PreviewCell::Kind::Text) cell.text = text;
        cells.push_back(std::move(cell));
    }
    return cells;
}

InputPreview PreviewOfText(std::string_view head, bool atEnd, const platform::CodePageChoice& choice,
                           std::string_view language) {
    InputPreview preview;
    preview.state = InputPreview::State::Empty;
    if (head.empty()) return preview;
    if (choice.automatic) {
        const platform::TextEncoding found = platform::DetectText(head.substr(0, platform::kDecisionBytes), language);
        preview.automatic = true;
        // Pure ASCII gives the detection nothing to go by, so the locale's code page is used.
        preview.codePage = found.nonAscii ? found.codePage : platform::CodePage::OfLocale().Id();
    } else {
        preview.codePage = choice.id;
    }
    const platform::CodePage codePage(preview.codePage);
    const auto* data = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t mark = codePage.MarkLength(data, head.size());
    preview.mark = mark != 0;
    // The mark doesn't use up any of the preview's bytes.
    std::size_t limit = std::min(head.size(), mark + kPreviewBytes);
    // Whether what is shown reaches the file's end; a final 0x1A then is
    // the end-of-file mark.
    const bool toTheEnd = atEnd && limit == head.size();
    // The test against `mark` keeps the look back from reaching into the mark or before the data.
    if (toTheEnd && limit > mark && data[limit - 1] == kEndOfFile) --limit;

    std::size_t pos = mark;
    while (pos < limit && preview.lines.size() < kPreviewLines) {
        PreviewLine line;
        // Searching from the start of `head` keeps `lf` an offset into it, while the cut at
        // `limit` hides later line feeds.
        const std::size_t lf = head.substr(0, limit).find(static_cast<char>(kLineFeed), pos);
        if (lf != std::string_view::npos) {
            line.bytes.assign(head.substr(pos, lf - pos));
            line.lineFeed = true;
            pos = lf + 1;
        } else {
            line.bytes.assign(head.substr(pos, limit - pos));
            line.cut = !toTheEnd;
            pos = limit;
        }
        line.cells = SplitLine(line.bytes, codePage);
        preview.lines.push_back(std::move(line));
    }
    preview.more = !toTheEnd || pos < limit;
    // Input with nothing but a mark, or a lone end-of-file byte, stays Empty.
    if (!preview.lines.empty()) preview.state = InputPreview::State::Lines;
    return preview;
}

InputPreview ReadInputPreview(const std::string& name, const platform::CodePageChoice& choice,
                              std::string_view language) {
    InputPreview preview;
    preview.name = name;
    if (name.empty()) return preview;
    if (!platform::Exists(name)) {
        preview.state = InputPreview::State::Missing;
        return preview;
    }
    // Set ahead of the open and the reads, so that each failure return below carries it.
    preview.state = InputPreview::State::Unreadable;
    platform::File file = platform::File::Open(name, platform::Access::Read, platform::Creation::OpenExisting,
                                               platform::Hint::Sequential);
    if (!file) {
        preview.error = platform::LastOpenError();
        return preview;
    }
    // The bytes the lines need (a byte order mark before them), or those the
    // automatic choice looks at; one more tells whether the file goes on.
    const std::size_t want = choice.automatic ? platform::kDecisionBytes : kPreviewBytes + 3;
    std::string head(want + 1, '\0');
    std::size_t have = 0;
    while (have < head.size()) {
        std::size_t got = 0;
        // Cleared so that an error left by an earlier call isn't reported for this read.
        errno = 0;
        if (!file.Read(head.data() + have, head.size() - have, got)) {
            preview.error = errno;
            return preview;
        }
        if (got == 0) break;
        have += got;
    }
    // The extra byte arrived if `have` is want + 1; it is dropped below, along with unfilled space
    // after a short read.
    const bool atEnd = have <= want;
    head.resize(std::min(have, want));
    InputPreview read = PreviewOfText(head, atEnd, choice, language);
    read.name = name;
    return read;
}

}  // namespace velta::tools
