/*
 * Judges the values of the tools' settings and hands the outcome back as a Refusal, whose message
 * id 0 means accepted; nothing is shown from here. Number and text fields are stored before their
 * limits are tested, while a converted pattern reaches the caller only once it has passed. The
 * merge file check is the one that asks the file system.
 */
#include "tools/checks.h"

#include "platform/file.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::tools {

namespace {

Refusal Refuse(unsigned id, std::string a1 = {}, std::string a2 = {},
               unsigned style = report::MB_ICONEXCLAMATION) {
    Refusal r;
    r.messageId = id;
    r.a1 = std::move(a1);
    r.a2 = std::move(a2);
    r.style = style;
    return r;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A pattern may hold neither a line feed (it could never match inside a
// line) nor a zero byte (the search reads the pattern up to its first one).
bool HoldsLineFeedOrZero(const std::string& bytes) {
    return bytes.find('\n') != std::string::npos || bytes.find('\0') != std::string::npos;
}

}  // namespace

std::string Refusal::Text() const { return report::FormatMessage(messageId, a1, a2); }

Refusal ReadUnsigned(std::string_view text, unsigned& value, unsigned lo, unsigned hi) {
    // The cut comes before the blanks are trimmed, so leading blanks use up part of the 31 bytes
    // and digits after them are not seen.
    text = text.substr(0, kMaxNumberText);
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    // Without this test an empty or blank field would pass the loop below and read as 0.
    if (b == e) return Refuse(report::AFX_IDP_PARSE_INT);
    // A number too large for 32 bits reads as the largest one, which is
    // outside every range asked for.
    unsigned long long v = 0;
    for (std::size_t i = b; i < e; ++i) {
        const char c = text[i];
        // Signs and blanks between digits end here too, before `value` is touched.
        if (c < '0' || c > '9') return Refuse(report::AFX_IDP_PARSE_INT);
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Capping at each digit also keeps the next step within 64 bits, however many digits
        // follow: 4294967296 becomes 4294967295, and one more digit gives at most 42949672959
        // before the next cap.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    value = static_cast<unsigned>(v);
    if (value < lo || value > hi) return Refuse(report::AFX_IDP_PARSE_INT_RANGE, std::to_string(lo), std::to_string(hi));
    return {};
}

Refusal ReadKeyColumn(std::string_view text, unsigned& keyColumn) {
    return ReadUnsigned(text, keyColumn, kMinKeyColumn, kMaxKeyColumn);
}

Refusal StoreText(std::string_view text, std::string& field, std::size_t limit) {
    // The field takes the text whole, even when it is over the limit. A text of exactly `limit`
    // bytes passes.
    field.assign(text);
    if (text.size() > limit) return Refuse(report::AFX_IDP_PARSE_STRING_SIZE, std::to_string(limit));
    return {};
}

Refusal CheckMergeFileReadable(std::string_view name) {
    return CheckMergeFileReadable(name, kMaxNameRead);
}

Refusal CheckMergeFileReadable(std::string_view name, std::size_t bytesRead) {
    const std::string read(name.substr(0, bytesRead));
    if (platform::CanOpenForReading(read)) return {};
    // The kind is looked at only after the open has failed, to choose between the two messages.
    if (platform::ExamineInput(read) == platform::InputKind::NotRegular)
        return Refuse(report::IDS_NOT_REGULAR, report::DisplayName(read), {}, report::MB_OK);
    return Refuse(report::IDS_MERGE_OPEN_CAUSE, report::DisplayName(read), report::CauseText(platform::LastOpenError()),
                  report::MB_OK);
}

Refusal ConvertPattern(std::string_view utf8, const platform::CodePage& codePage,
                       std::string& bytes) {
    std::string converted;
    bool ok;
    if (codePage.IconvName().empty()) {
        // A one-byte code page without a converter takes plain ASCII only.
        ok = true;
        // The bytes are read as unsigned char because a signed char would never compare as 0x80 or
        // more, and non-ASCII text would slip through.
        for (unsigned char c : utf8)
            if (c >= 0x80) ok = false;
        if (ok) converted.assign(utf8);
    } else {
        ok = codePage.Convert(utf8, "UTF-8", converted);
    }
    if (!ok) return Refuse(report::IDS_PATTERN_CHARSET, std::to_string(codePage.Id()));
    // Tested on the converted bytes, since those are what the search gets. `bytes` is assigned
    // after both tests, so a refused pattern leaves the caller's old one in place.
    if (HoldsLineFeedOrZero(converted)) return Refuse(report::IDS_PATTERN_NEWLINE);
    bytes = std::move(converted);
    return {};
}

Refusal ConvertLocalePattern(std::string_view text, const platform::CodePage& codePage,
                             std::string& bytes) {
    std::string converted;
    if (!codePage.FromLocale(text, converted))
        return Refuse(report::IDS_PATTERN_CHARSET, std::to_string(codePage.Id()));
    if (HoldsLineFeedOrZero(converted)) return Refuse(report::IDS_PATTERN_NEWLINE);
    bytes = std::move(converted);
    return {};
}

Refusal CheckPatternGiven(std::string_view pattern) {
    // Only a pattern of no bytes is refused; one made of blanks is accepted.
    if (pattern.empty()) return Refuse(report::IDS_GREP_EMPTY, {}, {}, report::MB_OK);
    return {};
}

}  // namespace velta::tools
