/*
 * Turns the settings of the three tools into a map of text values and back. Reading begins with
 * each tool's current settings and replaces just those whose value is present and accepted, so a
 * partial or damaged profile leaves the rest as they were. The exception is that merge or grep is
 * switched off when its file or pattern fails the check. Both directions spell out the keys, so a
 * key must change in both.
 */
#include "tools/settings_profile.h"

#include "tools/checks.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"

namespace velta::tools {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Any non-zero value becomes 1, because ReadFlag ignores text other than 0 and 1.
std::string Flag(int value) { return value ? "1" : "0"; }

const std::string* Find(const ProfileValues& values, const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

// A flag as a check box or a two-button radio group stores it: 0 or 1.
void ReadFlag(const ProfileValues& values, const std::string& key, int& field) {
    const std::string* v = Find(values, key);
    if (v && (*v == "0" || *v == "1")) field = *v == "1";
}

}  // namespace

// The percent sign is itself escaped, so DecodeBytes can restore every byte: a space becomes %20,
// and the two bytes C3 A9 become %C3%A9.
std::string EncodeBytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (Unreserved(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}

// The result is built aside and moved into bytes at the end, so a failure leaves the caller's
// string unchanged.
bool DecodeBytes(std::string_view text, std::string& bytes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must be there: for %4 at the end, i + 2 equals the size and decoding
            // fails, while %41 gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= text.size()) return false;
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c >= 0x20 && c != 0x7F) {
            // Also a character typed into the file by hand.
            out += static_cast<char>(c);
        } else {
            return false;
        }
    }
    bytes = std::move(out);
    return true;
}

ProfileValues SettingsToProfile(const SortTool& sort, const MergeTool& merge, const GrepTool& grep) {
    ProfileValues values;
    SortSettings s;
    sort.GetSettings(&s);
    values["Sort/Enabled"] = Flag(s.enabled);
    values["Sort/Descending"] = Flag(s.descending);
    values["Sort/KeyColumn"] = std::to_string(s.keyColumn);
    values["Sort/Unique"] = Flag(sort.unique);

    MergeSettings m;
    merge.GetSettings(&m);
    values["Merge/Enabled"] = Flag(m.enabled);
    // The array is read up to its first zero byte, which GetSettings ensures by copying at most
    // 263 bytes into a zeroed record.
    values["Merge/File"] = EncodeBytes(m.mergeFile);

    GrepSettings g;
    grep.GetSettings(&g);
    values["Grep/Enabled"] = Flag(g.enabled);
    values["Grep/IgnoreCase"] = Flag(g.ignoreCase);
    values["Grep/HeadOnly"] = Flag(g.headOnly);
    values["Grep/Invert"] = Flag(g.invert);
    values["Grep/Pattern"] = EncodeBytes(g.pattern);
    return values;
}

void SettingsFromProfile(const ProfileValues& values, SortTool& sort, MergeTool& merge, GrepTool& grep) {
    SortSettings s;
    sort.GetSettings(&s);
    ReadFlag(values, "Sort/Enabled", s.enabled);
    ReadFlag(values, "Sort/Descending", s.descending);
    if (const std::string* v = Find(values, "Sort/KeyColumn")) {
        // Parsed into a copy, so a rejected column leaves the record's value alone.
        unsigned column = s.keyColumn;
        if (!ReadKeyColumn(*v, column)) s.keyColumn = column;
    }
    sort.SetSettings(&s);
    ReadFlag(values, "Sort/Unique", sort.unique);

    MergeSettings m;
    merge.GetSettings(&m);
    ReadFlag(values, "Merge/Enabled", m.enabled);
    if (const std::string* v = Find(values, "Merge/File")) {
        std::string name, stored;
        // A file name holds no zero byte; the record ends the name at one.
        if (DecodeBytes(*v, name) && name.find('\0') == std::string::npos &&
            !StoreText(name, stored, kMaxMergeFile)) {
            name.copy(m.mergeFile, sizeof m.mergeFile - 1);
            // The string's copy adds no terminator; without this one the tail of a longer earlier
            // name would remain.
            m.mergeFile[name.size()] = '\0';
        }
    }
    // Runs once the name is settled, so it tests the name that will be used, even one the profile
    // did not supply.
    if (m.enabled && CheckMergeFileReadable(m.mergeFile, kMaxMergeFile)) m.enabled = 0;
    merge.SetSettings(&m);

    GrepSettings g;
    grep.GetSettings(&g);
    ReadFlag(values, "Grep/Enabled", g.enabled);
    ReadFlag(values, "Grep/IgnoreCase", g.ignoreCase);
    ReadFlag(values, "Grep/HeadOnly", g.headOnly);
    ReadFlag(values, "Grep/Invert", g.invert);
    if (const std::string* v = Find(values, "Grep/Pattern")) {
        // The page keeps the pattern as typed: UTF-8 text of one line.
        std::string text, checked, stored;
        // The converted pattern serves only as a test; what goes into the record is the decoded
        // text.
        if (DecodeBytes(*v, text) && !ConvertPattern(text, platform::CodePage(platform::CodePage::kUtf8), checked) &&
            !StoreText(text, stored, kMaxPattern)) {
            text.copy(g.pattern, sizeof g.pattern - 1);
            g.pattern[text.size()] = '\0';
        }
    }
    if (g.enabled && CheckPatternGiven(g.pattern)) g.enabled = 0;
    grep.SetSettings(&g);
}

}  // namespace velta::tools
