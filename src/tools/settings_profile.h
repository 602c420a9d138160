// The tools' settings as the profile keeps them between starts, and the
// byte-safe text form of names in the profile.
//
// Each tool's settings go by the rows of its profile keys (kSortProfileKeys
// and the others, tools/profile_keys.h), each row a key, a field of the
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

namespace velta::tools {

class SortTool;
class MergeTool;
class GrepTool;

// Values by "section/key", as the profile file holds them.
using ProfileValues = std::map<std::string, std::string>;

// Every byte outside A-Z, a-z, 0-9, '-', '.', '_', '~' and '/' as %XX.
std::string EncodeBytes(std::string_view bytes);
// The bytes of such a text (other bytes stand for themselves, as in a name
// typed into the file by hand); false, and `bytes` unchanged, when a '%' is
// not followed by two hexadecimal digits or a control character stands
// unencoded.
bool DecodeBytes(std::string_view text, std::string& bytes);

// The settings of the three tools as profile values.
ProfileValues SettingsToProfile(const SortTool& sort, const MergeTool& merge, const GrepTool& grep);
// Sets what `values` holds and passes its check; the rest keeps its value.
void SettingsFromProfile(const ProfileValues& values, SortTool& sort, MergeTool& merge, GrepTool& grep);

}  // namespace velta::tools
