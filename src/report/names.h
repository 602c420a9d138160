// The one encoding of the texts the program shows: UTF-8.
//
// The string table is UTF-8, while file names are bytes in the file system's
// encoding (the locale's codeset). A file name that goes into a message's
// "%1" is decoded with DisplayName first, so that the whole message is UTF-8:
// a dialog shows it as it is, a terminal converts it with ForLocaleCharset.
//
// Decoding never fails: a byte that is not part of a character of the
// encoding is shown as U+FFFD (one per byte), so that the rest of the name
// stays readable. In a UTF-8 locale and in the C and POSIX locales the name's
// bytes are taken as UTF-8.
//
// A name shown is also made harmless: its control characters, which a
// terminal would obey (ESC sequences retitle or recolour it, a line feed
// starts a line that looks like a message of its own), are written as
// escapes, and a backslash is doubled so that an escape cannot be mistaken
// for the name's own characters.
#pragma once

#include <string>
#include <string_view>

namespace velta::report {

// `fileName` decoded from the file system's encoding into UTF-8, its control
// characters escaped (EscapeControls).
std::string DisplayName(std::string_view fileName);

// `utf8` with every control character written as an escape: the C0 controls
// as \a \b \t \n \v \f \r \e or \xHH, DEL as \x7F, the C1 controls
// (U+0080 to U+009F) as \u0080 to \u009F; a backslash becomes \\. Every
// other character, multibyte ones included, stays as it is.
std::string EscapeControls(std::string_view utf8);

// `bytes` decoded from the charset `charset` (an iconv name; the C locale's
// "ANSI_X3.4-1968" and "UTF-8" both read as UTF-8) into UTF-8. A charset
// iconv does not know is read as UTF-8 too.
std::string DecodeToUtf8(std::string_view bytes, const std::string& charset);

// A UTF-8 text in the locale's charset, for a terminal. In a UTF-8 locale and
// in the C and POSIX locales the text is left as it is; a character the
// charset cannot hold becomes "?".
std::string ForLocaleCharset(std::string_view utf8);

// The same into the charset `charset`.
std::string EncodeFromUtf8(std::string_view utf8, const std::string& charset);

}  // namespace velta::report
