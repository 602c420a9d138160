// The desktop program's command line: velta [INPUT [OUTPUT]].
//
// The names go into the main dialog's fields as they are given (bytes); they
// are tested when Run is pressed, as typed names are. "--" ends the options,
// so that a name may begin with '-'. -h and --help print the usage and end
// the program; an option it does not know is reported with the usage and
// ends it with status 2. Names after the output's are reported and left
// out; the program starts with the first two.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velta::ui {

struct StartNames {
    std::string input;
    std::string output;
};

// Reads `arguments` (without the program's name) into `names`. Returns -1
// when the program is to start, otherwise the exit status; messages go to
// `out` and `err` in the locale's charset.
int ReadStartArguments(const std::vector<std::string>& arguments, StartNames& names, std::ostream& out,
                       std::ostream& err);

// Before the toolkit starts (it needs a display, and takes its own options
// out first): prints the usage and returns 0 when -h or --help stands before
// any "--"; otherwise -1.
int AnswerHelp(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace velta::ui
