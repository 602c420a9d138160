// The command line of velta-cli: its options, read by CLI11 and turned into
// the program's Japanese usage errors naming the option as the user spelt it;
// then the checks of the desktop program's pages (tools/checks.h, shared
// with them) before anything is written.
//
// Rules: the options are the program's own table in options.cpp and the
// tools' options from their descriptors' setting rows (tools/descriptor.h),
// from which the parser, --help and README's option list come. A tool's
// option is a usage error when --order does not name that tool; its value
// goes to the tool's setting as the setting's kind says. A later occurrence of an option replaces an earlier one. An
// option that takes a value takes the next argument whatever it is ("-k -1",
// "-e -b"). "-" is an argument (standard input or output), never an option,
// and so is everything after "--"; a digit after a dash is an option letter. A flag takes no value; "--quiet=" and
// "--quiet=true" are read as "--quiet", as the parser records them alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/tool_objects.h"
#include "platform/codepage.h"
#include "tools/checks.h"

namespace velta::cli {

// The tools that start in the order (tools/registry.h), as --order spells
// them: "sort".
std::string DefaultOrder();

struct Options {
    std::vector<std::string> arguments;  // INPUT [OUTPUT]
    std::string input;
    std::string output;
    std::string order = DefaultOrder();
    std::string codePage;
    bool codePageGiven = false;
    std::string threads;
    bool threadsGiven = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // The options of each tool as the user spelt them, first use first.
    std::vector<std::string> toolOptions[pipeline::kToolCount];
    // The values of each tool's options in the order given: the setting's
    // row in the tool's descriptor and the value (empty for a flag).
    struct ToolValue {
        std::size_t row;
        std::string value;
    };
    std::vector<ToolValue> toolValues[pipeline::kToolCount];
};

// The name of a tool as --order spells it ("sort"), from the registry.
const char* ToolName(int tool);

// The text of --help: its option list and which tool each option belongs to
// from the option table, the tools from the registry.
std::string HelpText();

// Reads the arguments after the program name. A usage error is returned as
// a Refusal (its message names the option or argument); --help and
// --version are read whatever else is wrong.
tools::Refusal ParseArguments(const std::vector<std::string>& args, Options& opts);

// Parses "sort, Merge,grep" into tool indices: the names of offered tools in
// any case, blanks around the commas.
tools::Refusal ParseOrder(const std::string& text, pipeline::ToolOrder& order);

// A thread count as --threads gives it: decimal digits only, 1 to kMaxThreads.
constexpr unsigned kMaxThreads = 1024;
bool ParseThreadCount(const std::string& text, unsigned& threads);

// What a checked command line asks for.
struct Request {
    std::string input;       // a file, or "-" for standard input
    std::string output;      // a file, empty for the default name, or "-"
    pipeline::ToolOrder order;
    // --code-page, else VELTA_CODEPAGE: automatic, or a code page.
    platform::CodePageChoice codePage;
    unsigned threads = 0;  // 0: the cores the process may run on
};

// A typed text (the pattern) given in the locale's charset, in the run's
// code page with the page's limit. With a chosen code page Prepare has
// converted it already, and it is kept as it is.
tools::Refusal ConvertTypedText(const Request& request, const std::string& typed, const platform::CodePage& codePage,
                                std::string& converted);

// Makes the checks that need no file: the order, the tools' options, the
// code page, the pages' checks of the settings, which it sets on the tools
// (a typed text's conversion waits for the run's code page when that is
// found from the input: the tool keeps it as given until then).
// False after the reason has been reported; `usage` is set when it was a
// usage error rather than a page's refusal.
bool Prepare(const Options& opts, Request& request, pipeline::ToolObjects<>& toolObjects, bool& usage);

}  // namespace velta::cli
