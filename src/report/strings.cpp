/*
 * Turns ids, error numbers and counts into the texts the user reads. The table is fixed when the
 * program is compiled, and the functions keep no state between calls. FormatMessage looks a text
 * up and then fills it in, and CauseText picks an id and goes through the same lookup, so an
 * unknown id ends as an empty text, not as an error.
 */
#include "report/strings.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

namespace velta::report {

namespace {
struct Entry {
    unsigned id;
    const char* text;
};
// Expanded from the same rows as the StringId enum, so an id and its text cannot drift apart.
constexpr Entry kTable[] = {
#define VELTA_STRING(name, number, text) {name, text},
#include "strings.inc"
#undef VELTA_STRING
};

// A second row with a number already given would never be found.
constexpr bool NumbersAreDistinct() {
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        for (std::size_t j = i + 1; j < std::size(kTable); ++j)
            if (kTable[i].id == kTable[j].id) return false;
    return true;
}
static_assert(NumbersAreDistinct(), "two rows of res/strings.inc have one number");
}  // namespace

std::string LoadString(unsigned id) {
    for (const Entry& e : kTable)
        if (e.id == id) return e.text;
    return {};
}

std::string FormatText(std::string_view text, std::string_view a1, std::string_view a2) {
    std::string out;
    out.reserve(text.size() + a1.size() + a2.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One pass over the template: an argument that itself holds "%1", such as a file name, is
        // inserted as it is and not expanded again. A "%" at the very end is copied.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out.append(text[i + 1] == '1' ? a1 : a2);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FormatMessage(unsigned id, std::string_view a1, std::string_view a2) {
    return FormatText(LoadString(id), a1, a2);
}

std::string GroupedNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567. Without the test of i, 123456 would start
        // with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string CauseText(int errorNumber) {
    switch (errorNumber) {
    case 0:
    case ENXIO:  // a FIFO without a reader
        return LoadString(IDS_CAUSE_NOT_REGULAR);
    case EACCES:
    case EPERM:
        return LoadString(IDS_CAUSE_PERMISSION);
    case EROFS:
        return LoadString(IDS_CAUSE_READ_ONLY);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return LoadString(IDS_CAUSE_NO_ROOM);
    case ENOENT:
    case ENOTDIR:
        return LoadString(IDS_CAUSE_NOT_FOUND);
    case EISDIR:
        return LoadString(IDS_CAUSE_IS_FOLDER);
    case EIO:
        return LoadString(IDS_CAUSE_IO);
    case EMFILE:
    case ENFILE:
        return LoadString(IDS_CAUSE_TOO_MANY_FILES);
    case EEXIST:
        return LoadString(IDS_CAUSE_EXISTS);
    case ENAMETOOLONG:
        return LoadString(IDS_CAUSE_NAME_TOO_LONG);
    default:
        return FormatMessage(IDS_CAUSE_OTHER, std::to_string(errorNumber));
    }
}

}  // namespace velta::report
