// The profile file: an INI file of "section/key" values, read and written by
// this module alone.
//
// Rules: the file is opened only as a regular file, without blocking (a FIFO,
// a device, a directory or a link to one is never opened for reading by
// name and left alone), and only up to kMaxProfileSize bytes: a larger file
// is neither read nor written. A text that is not a profile throughout (a
// zero byte, text that is not UTF-8, a line that is neither a section, a
// key=value pair nor a comment) gives what its good lines hold; such a file
// is written over only when it is at the profile's own name, never through a
// symbolic link, whose target may be any file of the user's. A write reads
// the file again, so that keys someone else wrote meanwhile stay, replaces
// it in one rename (through a link, its target) and keeps keys it does not
// change as they stood.
//
// The form is that of the toolkit's INI settings files, which earlier
// versions wrote: a section [General] for keys without one, '/' in a key
// as '\', and other bytes outside letters, digits, '_', '-' and '.' of
// section and key names as %XX; values quoted where they hold ';', ',' or
// '=', with backslash escapes; a list as items separated by commas, read as
// one text with ", " between the items; a text that starts with '@' as "@@".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velta::framework {

constexpr std::uint64_t kMaxProfileSize = std::uint64_t{1} << 20;

enum class ProfileState {
    Absent,      // nothing at the name (and no link)
    Read,        // a regular file, read
    NotAFile,    // a directory, FIFO, device, socket, or a link to none or to such
    TooLarge,    // a regular file larger than kMaxProfileSize
    Unreadable,  // a regular file that cannot be opened or read
};

// The profile as read.
struct ProfileText {
    struct Entry {
        std::string rawKey;    // as the file spells it
        std::string key;       // decoded
        std::string rawValue;  // as the file spells it
    };
    struct Section {
        std::string rawName;  // as the file spells it, without the brackets
        std::string name;     // decoded; empty for [General]
        std::vector<Entry> entries;
    };
    ProfileState state = ProfileState::Absent;
    bool link = false;       // the name is a symbolic link
    bool wellFormed = true;  // every line was one of a profile
    std::vector<Section> sections;

    // The text values by "section/key" (a key without a section by its name).
    std::map<std::string, std::string> Values() const;
    // Whether a write may replace the file: there is none yet, or it read
    // and is not a link to a file that is not a profile.
    bool MayBeWritten() const { return state == ProfileState::Absent || (state == ProfileState::Read && (!link || wellFormed)); }
};

// Reads the profile at `path`.
ProfileText ReadProfile(const std::string& path);

// Parses `bytes` as the text of a profile.
void ParseProfile(const std::string& bytes, ProfileText& text);
// The bytes of `text`, in the file's form.
std::string FormatProfile(const ProfileText& text);
// Sets `values` (by "section/key") in `text`.
void SetProfileValues(ProfileText& text, const std::map<std::string, std::string>& values);

// Reads the profile at `path` again, sets `values` in it and writes it back
// in one rename, creating its folder as needed. False, with nothing written,
// when it may not be written (see ProfileText::MayBeWritten) or the write
// failed.
bool WriteProfile(const std::string& path, const std::map<std::string, std::string>& values);

}  // namespace velta::framework
