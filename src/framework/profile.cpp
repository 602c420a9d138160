/*
 * Loads a settings file of [section] headings and key=value lines, changes chosen values and puts
 * the result back in one step. ReadProfile sorts the outcome into a state and hands the bytes to
 * ParseProfile, which keeps every name both as spelled and decoded; Values decodes the values on
 * demand. WriteProfile reads the file afresh, lets SetProfileValues alter the entries it is given
 * and saves what FormatProfile prints, so other entries keep their spelling. The Escape and
 * Unescape helpers translate between program text and the file's form, and a change to one side
 * needs its match on the other.
 */
#include "framework/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file.h"

namespace velta::framework {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Gives -1 for a character that is no hex digit; the decoders test for >= 0 before they use the
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends the code point as UTF-8, in one to four bytes by its size: 0x3042 becomes E3 81 82.
void AppendCodePoint(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decoding replaces invalid bytes with a substitute character, so such bytes do not come back the
// same when encoded again.
bool IsUtf8(const std::string& bytes) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(raw).toUtf8() == raw;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A section or key name as the file spells it, decoded.
std::string UnescapeKey(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // The file spells a '/' inside a name as a backslash, and EscapeKey does the reverse.
        if (c == '\\') {
            out += '/';
        } else if (c == '%' && i + 5 < raw.size() && raw[i + 1] == 'U' && HexValue(raw[i + 2]) >= 0 &&
                   HexValue(raw[i + 3]) >= 0 && HexValue(raw[i + 4]) >= 0 && HexValue(raw[i + 5]) >= 0) {
            // %U needs exactly four hex digits: %U3042 is the code point 0x3042. A '%' that starts
            // neither form is kept as an ordinary character.
            AppendCodePoint(out, static_cast<std::uint32_t>(HexValue(raw[i + 2]) << 12 | HexValue(raw[i + 3]) << 8 |
                                                            HexValue(raw[i + 4]) << 4 | HexValue(raw[i + 5])));
            i += 5;
        } else if (c == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
            // The two digits are a code point, not a raw byte: %E9 becomes the two UTF-8 bytes C3
            // A9.
            AppendCodePoint(out, static_cast<std::uint32_t>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2])));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A name in the file's form. Names are UTF-8; a character beyond U+00FF
// is %UXXXX.
std::string EscapeKey(const std::string& name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    std::string out;
    // Goes by UTF-16 units, so one unit fits the two digits of % or the four of %U: a space gives
    // %20, U+00E9 gives %E9 and U+3042 gives %U3042.
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 15];
        }
    }
    return out;
}

// The heading General, in any case, stands for the keys without a section, whose name here is
// empty. A section really called General is spelled %General.
std::string SectionName(const std::string& raw) {
    if (QString::fromStdString(raw).compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0) return {};
    if (raw == "%General") return "General";
    return UnescapeKey(raw);
}

// The '%' keeps a section named like General from being read back by SectionName as the keys
// without a section.
std::string EscapeSection(const std::string& name) {
    if (name.empty()) return "General";
    if (QString::fromStdString(name).compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0)
        return "%" + name;
    return EscapeKey(name);
}

// A value as the file spells it: its items (more than one for a list), or
// false when it is no text (a value of another type).
bool UnescapeValue(const std::string& raw, std::string& text) {
    std::vector<std::string> items(1);
    bool quoted = false;
    std::size_t keep = 0;  // the current item's length up to its last byte that is not unquoted space
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        std::string& item = items.back();
        if (c == '"') {
            // The quote marks themselves are dropped. Moving keep up to here protects the spaces
            // before the mark: of a quoted " x " followed by blanks, the three quoted characters
            // stay and the blanks go.
            quoted = !quoted;
            keep = item.size();
        } else if (c == '\\' && i + 1 < raw.size()) {
            // A backslash that is the last byte has nothing to escape and falls through to the
            // last branch as itself.
            const char e = raw[++i];
            switch (e) {
            case 'a': item += '\a'; break;
            case 'b': item += '\b'; break;
            case 'f': item += '\f'; break;
            case 'n': item += '\n'; break;
            case 'r': item += '\r'; break;
            case 't': item += '\t'; break;
            case 'v': item += '\v'; break;
            case 'x': {
                std::uint32_t v = 0;
                // Takes as many hex digits as follow, not just two, which is why EscapeValue must
                // escape a hex digit that comes after such a code.
                while (i + 1 < raw.size() && HexValue(raw[i + 1]) >= 0 && v < 0x10FFFF)
                    v = v * 16 + static_cast<std::uint32_t>(HexValue(raw[++i]));
                AppendCodePoint(item, v);
                break;
            }
            default:
                // One or more octal digits give a code point, so \0 is a zero byte. For other
                // characters the backslash just goes, as in \" and \\.
                if (e >= '0' && e <= '7') {
                    std::uint32_t v = static_cast<std::uint32_t>(e - '0');
                    while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7' && v < 0x10FFFF)
                        v = v * 8 + static_cast<std::uint32_t>(raw[++i] - '0');
                    AppendCodePoint(item, v);
                } else {
                    item += e;
                }
            }
            keep = item.size();
        } else if (c == ',' && !quoted) {
            // An unquoted comma ends the item; cutting to keep drops the spaces before the comma.
            item.resize(keep);
            items.emplace_back();
            keep = 0;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Leading blanks are skipped. Later ones are added without moving keep, so they last
            // only if more text follows in the item.
            if (!item.empty()) item += c;
        } else {
            item += c;
            keep = item.size();
        }
    }
    items.back().resize(keep);
    if (items.size() == 1) {
        std::string& s = items.front();
        // A doubled '@' stands for a plain one, while a form like @Name(...) marks a value of
        // another type, which is refused.
        if (s.rfind("@@", 0) == 0) {
            s.erase(0, 1);
        } else if (!s.empty() && s[0] == '@' && s.back() == ')' && s.find('(') != std::string::npos) {
            return false;
        }
        text = s;
        return true;
    }
    // A list becomes one text: the raw value a , b gives "a, b".
    text.clear();
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return true;
}

std::string EscapeValue(const std::string& value) {
    // Doubles a leading '@' so that UnescapeValue does not take the text for a typed value.
    const std::string s = !value.empty() && value[0] == '@' ? "@" + value : value;
    std::string out;
    bool quote = false;
    bool escapeNextIfHex = false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Unquoted, a comma would split the value into a list when read back.
        if (c == ';' || c == ',' || c == '=') quote = true;
        // After \0 or \x.. a hex digit would be read as part of the code, so it is escaped too: a
        // zero byte followed by "a" gives \0\x61. The flag stays set, since this escape can be
        // lengthened in the same way.
        if (escapeNextIfHex && HexValue(ch) >= 0) {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case '\0': out += "\\0"; escapeNextIfHex = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += ch;
            break;
        default:
            // Bytes from 0x80 up are written as they are, so UTF-8 text stays readable in the
            // file.
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 15];
                escapeNextIfHex = true;
            } else {
                out += ch;
            }
        }
    }
    // Quotes also protect a space at either end, which UnescapeValue would otherwise drop. Tabs
    // need none, as they are already written as \t.
    if (quote || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

// Whether a line of the file holds only text: UTF-8 without control bytes
// other than tabs.
bool TextLine(const std::string& line) {
    for (const char ch : line) {
        // Unsigned, so that the bytes of a multi-byte character do not compare as negative and
        // count as control bytes.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return IsUtf8(line);
}

}  // namespace

// Maps "section/key", or the bare key when it has no section, to the decoded text. Values of
// another type are left out, and of a key given twice the later one wins.
std::map<std::string, std::string> ProfileText::Values() const {
    std::map<std::string, std::string> values;
    for (const Section& section : sections)
        for (const Entry& entry : section.entries) {
            std::string text;
            if (!UnescapeValue(entry.rawValue, text)) continue;
            values[section.name.empty() ? entry.key : section.name + "/" + entry.key] = text;
        }
    return values;
}

// A line that cannot be understood clears wellFormed and is skipped; the lines after it are still
// parsed.
void ParseProfile(const std::string& bytes, ProfileText& text) {
    text.sections.clear();
    text.wellFormed = true;
    ProfileText::Section* current = nullptr;
    // Finds a section by its decoded name or adds it, so a heading that appears twice collects its
    // entries in one section, under the first spelling.
    auto section = [&](const std::string& rawName, const std::string& name) -> ProfileText::Section* {
        for (ProfileText::Section& s : text.sections)
            if (s.name == name) return &s;
        text.sections.push_back({rawName, name, {}});
        return &text.sections.back();
    };
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // Must come before TextLine, which would reject the carriage return as a control byte.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!TextLine(line)) {
            text.wellFormed = false;
            continue;
        }
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // The last ']' closes the name and must end the line, so "[a] x" is malformed while a
            // ']' within the name is allowed.
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos || close + 1 != line.size()) {
                text.wellFormed = false;
                continue;
            }
            const std::string rawName = line.substr(1, close - 1);
            current = section(rawName, SectionName(rawName));
            continue;
        }
        // The first '=' divides the line; later ones belong to the value.
        const std::size_t equals = line.find('=');
        const std::string rawKey = equals == std::string::npos ? std::string() : Trim(line.substr(0, equals));
        if (rawKey.empty()) {
            text.wellFormed = false;
            continue;
        }
        // Keys above the first heading belong to the section with the empty name.
        if (!current) current = section("General", "");
        // The value stays in its raw spelling, so an entry nobody changes is written back with the
        // same spelling.
        current->entries.push_back({rawKey, UnescapeKey(rawKey), Trim(line.substr(equals + 1))});
    }
    if (bytes.find('\0') != std::string::npos) text.wellFormed = false;
}

// Prints only sections and entries; comment lines, which ParseProfile skips, are not part of the
// result.
std::string FormatProfile(const ProfileText& text) {
    std::string out;
    // Keys without a section come first, as the toolkit reads them.
    for (int pass = 0; pass < 2; ++pass)
        for (const ProfileText::Section& section : text.sections) {
            // Pass 0 takes the section with the empty name, pass 1 the named ones. Sections
            // without entries are not printed.
            if (section.entries.empty() || section.name.empty() != (pass == 0)) continue;
            if (!out.empty()) out += '\n';
            out += '[' + section.rawName + "]\n";
            for (const ProfileText::Entry& entry : section.entries) out += entry.rawKey + '=' + entry.rawValue + '\n';
        }
    return out;
}

// Changes or adds the given values and leaves all other entries alone.
void SetProfileValues(ProfileText& text, const std::map<std::string, std::string>& values) {
    for (const auto& [fullKey, value] : values) {
        // Only the first '/' separates the section: "a/b/c" is key "b/c" in section "a", written
        // as b\c.
        const std::size_t slash = fullKey.find('/');
        const std::string name = slash == std::string::npos ? std::string() : fullKey.substr(0, slash);
        const std::string key = slash == std::string::npos ? fullKey : fullKey.substr(slash + 1);
        ProfileText::Section* section = nullptr;
        for (ProfileText::Section& s : text.sections)
            if (s.name == name) section = &s;
        if (!section) {
            text.sections.push_back({EscapeSection(name), name, {}});
            section = &text.sections.back();
        }
        bool set = false;
        auto& entries = section->entries;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->key != key) {
                ++it;
            } else if (set) {
                it = entries.erase(it);  // a key twice: the one value stays
            } else {
                it->rawValue = EscapeValue(value);
                set = true;
                ++it;
            }
        }
        if (!set) entries.push_back({EscapeKey(key), key, EscapeValue(value)});
    }
}

ProfileText ReadProfile(const std::string& path) {
    ProfileText text;
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone is not reported as Absent.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        text.state = path.empty() || errno == ENOENT ? ProfileState::Absent : ProfileState::Unreadable;
        return text;
    }
    text.link = S_ISLNK(st.st_mode);
    // The open never blocks and takes only a regular file.
    platform::File file =
        platform::File::Open(path, platform::Access::Read, platform::Creation::OpenExisting, platform::Hint::Sequential);
    if (!file) {
        // stat follows a link, so this asks about the target: a regular file that would not open
        // is Unreadable, anything else, a dangling link included, is NotAFile.
        const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        text.state = regular ? ProfileState::Unreadable : ProfileState::NotAFile;
        return text;
    }
    std::uint64_t size = 0;
    if (!file.Size(size)) {
        text.state = ProfileState::Unreadable;
        return text;
    }
    if (size > kMaxProfileSize) {
        text.state = ProfileState::TooLarge;
        return text;
    }
    // The file may grow while it is read: never more than the limit.
    std::string bytes(static_cast<std::size_t>(kMaxProfileSize) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        std::size_t got = 0;
        if (!file.Read(bytes.data() + have, bytes.size() - have, got)) {
            text.state = ProfileState::Unreadable;
            return text;
        }
        if (got == 0) break;
        have += got;
        // The buffer holds one byte more than the limit, so filling it proves the file too large.
        // Returning here also means that Read is not asked for zero bytes, whose empty result
        // would look like the end of the file.
        if (have > kMaxProfileSize) {
            text.state = ProfileState::TooLarge;
            return text;
        }
    }
    bytes.resize(have);
    text.state = ProfileState::Read;
    ParseProfile(bytes, text);
    return text;
}

// Merges the values into the file as it is now. Each failure returns false, and up to the commit
// the existing file is untouched.
bool WriteProfile(const std::string& path, const std::map<std::string, std::string>& values) {
    ProfileText text = ReadProfile(path);
    if (!text.MayBeWritten()) return false;
    std::string target = path;
    if (text.link) {
        // The link stays; its target is replaced.
        char* resolved = ::realpath(path.c_str(), nullptr);
        // realpath returns null when the link cannot be resolved; otherwise the string is
        // allocated and must be freed here.
        if (!resolved) return false;
        target = resolved;
        std::free(resolved);
    }
    SetProfileValues(text, values);
    const std::string bytes = FormatProfile(text);
    const QString name = QFile::decodeName(target.c_str());
    // The folder is made only for a new file. The result needs no check, because without the
    // folder the open below fails.
    if (text.state == ProfileState::Absent) QDir().mkpath(QFileInfo(name).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place of the old one on commit, so a
    // partly written profile does not replace a whole one.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace velta::framework
