// The tools' settings as the profile keeps them between starts, and the
// byte-safe text form of names in the profile.
//
// Each tool's settings go by the rows of its profile keys (the settings
// rows of its descriptor, tools/descriptor.h), each row a key, a field of the
// tool's Settings and the kind of value. Values are plain ASCII: flags "0"
// or "1", the key column in decimal, names as their bytes percent-encoded
// (any bytes survive, a name need not be valid text), the grep pattern,
// which the page keeps as typed, as its UTF-8 text percent-encoded. A key
// keeps its meaning in every later version; a later version adds keys.
//
// Reading checks every value with the rule of the page that edits it; a
// value that is missing or fails its check leaves the tool's initial value
// in place, without a message. A tool that is on but whose page could not
// be left (merge file that cannot be opened, empty search string) is off.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "tools/descriptor.h"

namespace velta::tools {

// Values by "section/key", as the profile file holds them.
using ProfileValues = std::map<std::string, std::string>;

// Every byte outside A-Z, a-z, 0-9, '-', '.', '_', '~' and '/' as %XX.
std::string EncodeBytes(std::string_view bytes);
// The bytes of such a text (other bytes stand for themselves, as in a name
// typed into the file by hand); false, and `bytes` unchanged, when a '%' is
// not followed by two hexadecimal digits or a control character stands
// unencoded.
bool DecodeBytes(std::string_view text, std::string& bytes);

// A setting's value as the profile holds it, and read back with the check
// of the page that edits it: a value that fails leaves `field` as it was.
std::string ProfileText(int flag);
std::string ProfileText(unsigned number);
std::string ProfileText(const std::string& bytes);
void ReadProfileText(SettingKind kind, const std::string& text, int& flag);
void ReadProfileText(SettingKind kind, const std::string& text, unsigned& number);
void ReadProfileText(SettingKind kind, const std::string& text, std::string& bytes);

// A tool's settings as profile values, by its descriptor's rows.
template <class Settings>
void WriteProfileSettings(const ToolDescriptor<Settings>& tool, const Settings& settings, ProfileValues& values) {
    for (const SettingRow<Settings>& row : tool.settings)
        std::visit([&](auto field) { values[row.profileKey] = ProfileText(settings.*field); }, row.field);
}

// Sets what `values` holds and passes its check; the rest keeps its value.
// A tool that is on but whose settings fail the tool's check is off.
template <class Settings>
void ReadProfileSettings(const ToolDescriptor<Settings>& tool, const ProfileValues& values, Settings& settings) {
    for (const SettingRow<Settings>& row : tool.settings) {
        const auto it = values.find(row.profileKey);
        if (it != values.end())
            std::visit([&](auto field) { ReadProfileText(row.kind, it->second, settings.*field); }, row.field);
    }
    if (settings.enabled && Given(tool.check) && tool.check(settings)) settings.enabled = 0;
}

}  // namespace velta::tools
