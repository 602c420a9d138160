// The help window: the program's help file shown at a context.
//
// The help file is one HTML page with an anchor named by each context number.
// It is found beside the program (a build tree) or in the installed data
// directory (share/velta beside the program's bin); VELTA_HELP_FILE names
// another one. A help file that cannot be opened shows the framework's
// message that help could not be started. The help window takes input while
// the program's modal dialogs run, as a help program of its own would;
// Escape closes it.
#pragma once

#include <string>

namespace velta::framework {

// Opens the help window at `context` (through the modal hook when one is
// installed).
void ShowHelp(unsigned context);
// Closes the help window, if it is open.
void QuitHelp();
// Whether the help window is open.
bool HelpIsOpen();
// The help file's path; empty when none is found.
std::string HelpFilePath();

}  // namespace velta::framework
