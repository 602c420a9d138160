/*
 * Sorts the command line into an early exit or the two start names. AnswerHelp looks for a help
 * option ahead of "--" and reads nothing else; ReadStartArguments goes through the whole line,
 * acts on an option as soon as it meets it and gathers the rest, which become the names once no
 * option has ended the run. In both, -1 means go on and another value is the exit status.
 */
#include "ui/start_args.h"

#include <ostream>

#include "report/names.h"
#include "report/strings.h"

namespace velta::ui {

namespace {

bool IsHelp(const std::string& a) { return a == "-h" || a == "--help"; }

void PrintUsage(std::ostream& out) { out << report::ForLocaleCharset(report::LoadString(report::IDS_DESK_USAGE)); }

}  // namespace

int AnswerHelp(const std::vector<std::string>& arguments, std::ostream& out) {
    for (const std::string& a : arguments) {
        if (a == "--") break;
        if (IsHelp(a)) {
            PrintUsage(out);
            return 0;
        }
    }
    return -1;
}

int ReadStartArguments(const std::vector<std::string>& arguments, StartNames& names, std::ostream& out,
                       std::ostream& err) {
    names = {};
    std::vector<const std::string*> given;
    bool options = true;
    for (const std::string& a : arguments) {
        if (options && a == "--") {
            options = false;
        } else if (options && IsHelp(a)) {
            PrintUsage(out);
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            err << report::ForLocaleCharset(report::FormatMessage(report::IDS_DESK_BAD_OPTION, report::DisplayName(a)));
            PrintUsage(err);
            return 2;
        } else {
            // A lone "-" comes here too, since an option needs a second character.
            given.push_back(&a);
        }
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (i == 0)
            names.input = *given[i];
        else if (i == 1)
            names.output = *given[i];
        else
            err << report::ForLocaleCharset(
                report::FormatMessage(report::IDS_DESK_EXTRA_ARGUMENT, report::DisplayName(*given[i])));
    }
    return -1;
}

}  // namespace velta::ui
