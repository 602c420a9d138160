// The rows that tie a tool's settings to its keys in the profile: the key,
// the field of the tool's Settings it holds and the kind of value, which
// says how the value is written and which page's rule checks it when it is
// read (tools/settings_profile.h).
//
// Rules: each tool lists its rows beside its Settings, one row for every
// setting a user can make; the profile, its tests and its fuzzer read the
// rows and type no key of their own. A key is "Section/Key", the section
// being the tool's; a key keeps its name and its kind in every later version.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace velta::tools {

enum class ProfileKind {
    Flag,       // an int field, 0 or 1: "0" or "1"
    KeyColumn,  // an unsigned field, 1 to 32767: in decimal
    FileName,   // a string field, a name of the file system: its bytes percent-encoded
    Pattern,    // a string field, the search string as the page keeps it (UTF-8): percent-encoded
};

template <class Settings>
struct ProfileKey {
    const char* name;
    ProfileKind kind;
    std::variant<int Settings::*, unsigned Settings::*, std::string Settings::*> field;
};

// Whether every row's field has the type its kind is written from.
template <class Settings, std::size_t N>
consteval bool KindsFitFields(const ProfileKey<Settings> (&keys)[N]) {
    for (const ProfileKey<Settings>& key : keys) {
        const std::size_t type = key.kind == ProfileKind::Flag ? 0 : key.kind == ProfileKind::KeyColumn ? 1 : 2;
        if (key.field.index() != type) return false;
    }
    return true;
}

}  // namespace velta::tools
