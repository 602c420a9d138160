/*
 * Turns setting values into the ASCII text a profile holds and reads them back. Writing goes from
 * ProfileText through EncodeBytes for strings; reading goes through the ReadProfileText overload
 * for the field's type, which decodes and checks into locals and assigns the field last. A
 * rejected value therefore leaves the field untouched and reports nothing to the caller.
 */
#include "tools/settings_profile.h"

#include <variant>

#include "tools/checks.h"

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

}  // namespace

std::string EncodeBytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // The unsigned type keeps bytes from 0x80 up non-negative, so the shift below indexes kHex
    // within 0 to 15: 0xE9 becomes "%E9". A '%' is itself encoded, as "%25", which keeps decoding
    // unambiguous.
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

bool DecodeBytes(std::string_view text, std::string& bytes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2
            // refuses it.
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

std::string ProfileText(int flag) { return flag ? "1" : "0"; }
std::string ProfileText(unsigned number) { return std::to_string(number); }
std::string ProfileText(const std::string& bytes) { return EncodeBytes(bytes); }

// A flag as a check box or a two-button radio group stores it: 0 or 1.
void ReadProfileText(SettingKind, const std::string& text, int& flag) {
    if (text == "0" || text == "1") flag = text == "1";
}

void ReadProfileText(SettingKind, const std::string& text, unsigned& keyColumn) {
    unsigned column = keyColumn;
    // A true result means refusal, so the parsed copy is dropped.
    if (!ReadKeyColumn(text, column)) keyColumn = column;
}

void ReadProfileText(SettingKind kind, const std::string& text, std::string& field) {
    std::string bytes, stored;
    if (!DecodeBytes(text, bytes)) return;
    if (kind == SettingKind::FileName) {
        // A file name holds no zero byte.
        if (bytes.find('\0') == std::string::npos && !StoreText(bytes, stored, MaxBytes(kind))) field = bytes;
    } else {
        // The page keeps the text as typed: UTF-8 of one line.
        std::string checked;
        // The conversion serves as a check: its result is discarded and the field receives the
        // decoded bytes.
        if (!ConvertPattern(bytes, platform::CodePage(platform::CodePage::kUtf8), checked) &&
            !StoreText(bytes, stored, MaxBytes(kind)))
            field = bytes;
    }
}

}  // namespace velta::tools
