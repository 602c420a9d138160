// The command line of velta-cli: its options, read by CLI11 and turned into
// the program's Japanese usage errors naming the option as the user spelt it;
// then the checks of the desktop program's pages (tools/checks.h, shared
// with them) before anything is written.
//
// Rules: the options are one table in options.cpp, from which the parser,
// --help and README's option list come. An option may belong to a tool (the
// table's row names it) and is then a usage error when --order does not name
// that tool. A later occurrence of an option replaces an earlier one. An
// option that takes a value takes the next argument whatever it is ("-k -1",
// "-e -b"). "-" is an argument (standard input or output), never an option,
// and so is everything after "--"; a digit after a dash is an option letter. A flag takes no value; "--quiet=" and
// "--quiet=true" are read as "--quiet", as the parser records them alike.
#pragma once

#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/tool_objects.h"
#include "platform/codepage.h"
#include "tools/checks.h"
#include "tools/grep.h"

namespace velta::cli {

// The tools that start in the order (tools/registry.h), as --order spells
// them: "sort".
std::string DefaultOrder();

struct Options {
    std::vector<std::string> arguments;  // INPUT [OUTPUT]
    std::string input;
    std::string output;
    std::string order = DefaultOrder();
    std::string keyColumn;
    bool keyColumnGiven = false;
    bool descending = false;
    bool unique = false;
    std::string mergeFile;
    bool mergeFileGiven = false;
    std::string pattern;
    bool patternGiven = false;
    bool headOnly = false;
    bool matchCase = false;
    bool invert = false;
    std::string codePage;
    bool codePageGiven = false;
    std::string threads;
    bool threadsGiven = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // The options of each tool as the user spelt them, first use first.
    std::vector<std::string> toolOptions[tools::kToolCount];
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
    bool withMerge = false;
    bool withGrep = false;
    // With an automatic code page the pattern, in the locale's charset, is
    // converted once the run's code page is known.
    std::string patternText;
    unsigned threads = 0;  // 0: the cores the process may run on
};

// The pattern of an automatic run in the run's code page, set on the grep
// tool with the page's checks; false after the refusal has been shown.
bool ConvertRunPattern(const Request& request, tools::GrepTool& grep);

// Makes the checks that need no file: the order, the tools' options, the
// code page, the pages' checks of the settings, which it sets on the tools
// (the pattern's conversion waits for the run's code page when that is
// found from the input).
// False after the reason has been reported; `usage` is set when it was a
// usage error rather than a page's refusal.
bool Prepare(const Options& opts, Request& request, pipeline::ToolObjects<>& toolObjects, bool& usage);

}  // namespace velta::cli
