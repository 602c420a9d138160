// The string table: every text the program shows, by id, and "%1" formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velta::report {

// Ids of the string table, a name for each row of res/strings.inc, where a
// string is added. Texts are UTF-8.
enum StringId : unsigned {
#define VELTA_STRING(name, number, text) name = number,
#include "strings.inc"
#undef VELTA_STRING
};

// The cause of a failed file operation, by the system's error number
// (IDS_CAUSE_...); 0 for a file that the platform refused to open because
// it is not a regular file.
std::string CauseText(int errorNumber);

// The text of a string id; empty when the table has no such id.
std::string LoadString(unsigned id);

// Replaces "%1", "%2", ... in `text` by the arguments; a "%" followed by
// anything else stays as it is.
std::string FormatText(std::string_view text, std::string_view a1 = {},
                       std::string_view a2 = {});

// LoadString(id) formatted with the arguments.
std::string FormatMessage(unsigned id, std::string_view a1 = {}, std::string_view a2 = {});

// A number in decimal with its digits in groups of three ("12,345,678").
std::string GroupedNumber(std::uint64_t value);

}  // namespace velta::report
