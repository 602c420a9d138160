#include "report/names.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/codepage.h"

namespace velta::report {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Charsets whose texts are taken as UTF-8: UTF-8 itself, and the plain ASCII
// of the C and POSIX locales, where the bytes above 0x7F are read as UTF-8
// rather than lost.
bool ReadsAsUtf8(const std::string& charset) {
    std::string c;
    for (char ch : charset)
        if (std::isalnum(static_cast<unsigned char>(ch)))
            c += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return c.empty() || c == "UTF8" || c == "ANSIX341968" || c == "ASCII" || c == "USASCII" ||
           c == "POSIX" || c == "C";
}

// The length of the UTF-8 character at `s[i]`, or 0 when the bytes there are
// not one (a stray continuation byte, an overlong form, a surrogate, a value
// above U+10FFFF, or a character cut short).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return n;
}

std::string Utf8Lenient(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8Length(s, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Converts `in` with `cd`; at a sequence that cannot be converted, appends
// `substitute` and goes on after `skip(position)` bytes.
template <typename Skip>
std::string ConvertLenient(iconv_t cd, std::string_view in, std::string_view substitute, Skip skip) {
    std::string out;
    char buffer[1024];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft != 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut short at the end.
        out.append(substitute);
        const std::size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
        src += n;
        srcLeft -= n;
    }
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // back to the initial shift state
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return out;
}

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, const std::string& charset) {
    if (ReadsAsUtf8(charset)) return Utf8Lenient(bytes);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return Utf8Lenient(bytes);
    std::string out = ConvertLenient(cd, bytes, kReplacement, [](std::string_view) { return std::size_t{1}; });
    iconv_close(cd);
    return out;
}

std::string EscapeControls(std::string_view utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += "\\u00";
                out += kHex[next >> 4];
                out += kHex[next & 0xF];
                ++i;
                continue;
            }
        }
        if (b >= 0x20 && b != 0x7F && b != '\\') {
            out += static_cast<char>(b);
            continue;
        }
        out += '\\';
        switch (b) {
        case '\a': out += 'a'; break;
        case '\b': out += 'b'; break;
        case '\t': out += 't'; break;
        case '\n': out += 'n'; break;
        case '\v': out += 'v'; break;
        case '\f': out += 'f'; break;
        case '\r': out += 'r'; break;
        case 0x1B: out += 'e'; break;
        case '\\': out += '\\'; break;
        default:
            out += 'x';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string DisplayName(std::string_view fileName) {
    return EscapeControls(DecodeToUtf8(fileName, platform::LocaleCodeset()));
}

std::string EncodeFromUtf8(std::string_view utf8, const std::string& charset) {
    if (ReadsAsUtf8(charset)) return std::string(utf8);
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string out = ConvertLenient(cd, utf8, "?", [](std::string_view rest) {
        const std::size_t n = Utf8Length(rest, 0);
        return n == 0 ? std::size_t{1} : n;
    });
    iconv_close(cd);
    return out;
}

std::string ForLocaleCharset(std::string_view utf8) {
    return EncodeFromUtf8(utf8, platform::LocaleCodeset());
}

}  // namespace velta::report
