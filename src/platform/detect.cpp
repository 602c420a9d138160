#include "platform/detect.h"

#include <uchardet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/file.h"

namespace velta::platform {

namespace {

constexpr unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};

std::string Upper(std::string_view s) {
    std::string r;
    for (char c : s) {
        if (c == '-' || c == '_') continue;
        r += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    return r;
}

// Where the scan of the UTF-8 rule stopped.
struct Utf8Scan {
    bool nonAscii = false;   // a byte from 0x80 was met
    std::size_t firstNonAscii = 0;
    bool multiByte = false;  // a valid sequence of two or more bytes was met
    bool valid = true;       // no byte broke the rule
};

// Walks the text by the UTF-8 rule, 32 ASCII bytes at a time, up to the
// first byte that begins no valid sequence, through the sequences that
// begin in the first `scanned` of the `size` bytes.
Utf8Scan ScanUtf8(const unsigned char* text, std::size_t scanned, std::size_t size) {
    Utf8Scan scan;
    std::size_t i = 0;
    while (i < scanned) {
        // Runs of ASCII, 32 bytes at a time where the run allows.
        while (i + 32 <= scanned) {
            std::uint64_t w[4];
            std::memcpy(w, text + i, sizeof w);
            if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) != 0) break;
            i += 32;
        }
        if (i >= scanned) break;
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        if (!scan.nonAscii) scan.firstNonAscii = i;
        scan.nonAscii = true;
        const std::size_t n = Utf8SequenceLength(text + i, size - i);
        if (n == 0) {
            scan.valid = false;
            return scan;
        }
        scan.multiByte = true;
        i += n;
    }
    return scan;
}

}  // namespace

unsigned LegacyCodePageOf(std::string_view language) {
    language = language.substr(0, language.find_first_of(".@"));
    const std::string_view lang = language.substr(0, language.find('_'));
    const std::string_view territory =
        language.find('_') == std::string_view::npos ? std::string_view() : language.substr(language.find('_') + 1);
    if (lang == "ja") return 932;
    if (lang == "ko") return 949;
    if (lang == "zh") return territory == "TW" || territory == "HK" ? 950 : 936;
    return 0;
}

unsigned CodePageOfGuess(std::string_view charset) {
    const std::string c = Upper(charset);
    if (c == "SHIFTJIS" || c == "CP932" || c == "WINDOWS31J") return 932;
    if (c == "GB18030" || c == "GB2312" || c == "GBK" || c == "HZGB2312" || c == "CP936") return 936;
    if (c == "EUCKR" || c == "UHC" || c == "CP949" || c == "JOHAB") return 949;
    if (c == "BIG5" || c == "EUCTW" || c == "CP950") return 950;
    // The one-byte charsets: their Windows code page where there is one,
    // else ISO-8859-1, whose every byte is a character.
    if (c.rfind("WINDOWS125", 0) == 0 && c.size() == 11) return 1250 + static_cast<unsigned>(c[10] - '0');
    if (c == "IBM437") return 437;
    if (c == "IBM850") return 850;
    if (c == "TIS620" || c == "ISO885911") return 874;
    return 28591;
}

TextEncoding DetectText(std::string_view bytes, std::string_view language) {
    TextEncoding found;
    found.read = true;
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
    found.byteOrderMark = bytes.size() >= 3 && std::memcmp(text, kMark, 3) == 0;
    const Utf8Scan scan = ScanUtf8(text, std::min(bytes.size(), kScanBytes), bytes.size());
    found.nonAscii = scan.nonAscii;
    if (!scan.nonAscii) return found;
    if (scan.valid && scan.multiByte) {
        found.codePage = CodePage::kUtf8;
        return found;
    }
    if (unsigned legacy = LegacyCodePageOf(language)) {
        found.codePage = legacy;
        return found;
    }
    // The detector takes its time: it sees the text from the line of the
    // first byte beyond ASCII on.
    const std::size_t lf = bytes.rfind('\n', scan.firstNonAscii);
    const std::string_view sample = bytes.substr(lf == std::string_view::npos ? 0 : lf + 1, kGuessBytes);
    uchardet_t detector = uchardet_new();
    unsigned guess = 28591;
    if (detector && uchardet_handle_data(detector, sample.data(), sample.size()) == 0) {
        uchardet_data_end(detector);
        guess = CodePageOfGuess(uchardet_get_charset(detector));
    }
    if (detector) uchardet_delete(detector);
    found.codePage = guess;
    return found;
}

TextEncoding DetectFile(const std::string& name, std::string_view language) {
    File file;
    MappedView view;
    switch (MapWholeFile(name, Hint::Sequential, ~std::uint64_t{0}, file, view)) {
    case WholeMap::Empty: {
        TextEncoding empty;
        empty.read = true;
        return empty;
    }
    case WholeMap::NotOpened:
    case WholeMap::NotMappable:
    case WholeMap::Failed: return {};
    case WholeMap::Mapped: break;
    }
    return DetectText(std::string_view(reinterpret_cast<const char*>(view.Data()), view.Size()), language);
}

}  // namespace velta::platform
