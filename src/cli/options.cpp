#include "cli/options.h"

#include "report/reporter.h"
#include "tools/checks.h"

namespace velta::cli {

using report::ShowMessage;

namespace {

void Refuse(const std::string& text) { ShowMessage(text, report::MB_ICONEXCLAMATION); }

// Shows a refusal of the shared checks; true when there was one.
bool Refused(const tools::Refusal& refusal) {
    if (!refusal) return false;
    ShowMessage(refusal.Text(), refusal.style);
    return true;
}

}  // namespace

void Describe(CLI::App& app, Options& opts) {
    app.set_version_flag("--version", "velta-cli " VELTA_VERSION);
    app.add_option("INPUT", opts.input, "input file");
    app.add_option("OUTPUT", opts.output, "output file (default: INPUT with its extension replaced by .OUT)");
    app.add_option("--order", opts.order,
                   "tools in execution order, comma-separated: sort, merge, grep; a tool may repeat (default: sort)");
    app.add_option("-k,--key-column", opts.keyColumn, "sort key column, 1..32767 (default 1)")
        ->each([&opts](const std::string&) { opts.keyColumnGiven = true; });
    app.add_flag("-r,--descending", opts.descending, "sort descending");
    app.add_flag("-u,--unique", opts.unique, "UNIQ: leave out a line equal to the line written before it");
    app.add_option("-m,--merge-file", opts.mergeFile, "merge file (required when merge is in the order)")
        ->each([&opts](const std::string&) { opts.mergeFileGiven = true; });
    app.add_option("-e,--pattern", opts.pattern, "grep search string (required when grep is in the order)")
        ->each([&opts](const std::string&) { opts.patternGiven = true; });
    app.add_flag("--head-only", opts.headOnly, "grep at the start of a line only (default: anywhere)");
    app.add_flag("--match-case", opts.matchCase, "grep with regard to case (default: case ignored)");
    app.add_flag("-v,--invert", opts.invert, "grep writes the lines that do not match");
    app.add_option("--code-page", opts.codePage,
                   "working code page (default: VELTA_CODEPAGE, else the locale)")
        ->check(CLI::Range(0L, 65535L));
    app.add_flag("-q,--quiet", opts.quiet, "no progress display");
}

bool ParseOrder(const std::string& text, pipeline::ToolOrder& order, std::string& bad) {
    order.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "sort")
            order.push_back(tools::kSort);
        else if (name == "merge")
            order.push_back(tools::kMerge);
        else if (name == "grep")
            order.push_back(tools::kGrep);
        else {
            bad = name;
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !order.empty();
}

bool Prepare(const Options& opts, Request& request, tools::SortTool& sort,
             tools::MergeTool& merge, tools::GrepTool& grep) {
    std::string bad;
    if (!ParseOrder(opts.order, request.order, bad)) {
        Refuse("--order: unknown tool \"" + bad + "\" (use sort, merge, grep)");
        return false;
    }
    const bool withSort = pipeline::OrderHasTool(request.order, tools::kSort);
    const bool withMerge = pipeline::OrderHasTool(request.order, tools::kMerge);
    const bool withGrep = pipeline::OrderHasTool(request.order, tools::kGrep);

    request.codePage = opts.codePage >= 0 ? platform::CodePage(static_cast<unsigned>(opts.codePage))
                                          : platform::CodePage::FromEnvironment();
    const platform::CodePage& cp = request.codePage;

    // The pages' checks, in the order of the pages.
    if (opts.keyColumnGiven && Refused(tools::ReadKeyColumn(opts.keyColumn, sort.keyColumn)))
        return false;
    sort.descending = opts.descending ? 1 : 0;
    sort.unique = opts.unique ? 1 : 0;
    sort.enabled = withSort ? 1 : 0;

    if (Refused(tools::StoreText(opts.mergeFile, merge.mergeFile, tools::kMaxMergeFile))) return false;
    merge.enabled = withMerge ? 1 : 0;
    // The argument is read whole, not through the page's shorter edit buffer.
    if (withMerge && Refused(tools::CheckMergeFileReadable(merge.mergeFile, tools::kMaxMergeFile)))
        return false;

    std::string pattern;
    if (Refused(tools::ConvertLocalePattern(opts.pattern, cp, pattern))) return false;
    if (Refused(tools::StoreText(pattern, grep.pattern, tools::kMaxPattern))) return false;
    if (withGrep && Refused(tools::CheckPatternGiven(grep.pattern))) return false;
    grep.headOnly = opts.headOnly ? 1 : 0;
    grep.ignoreCase = opts.matchCase ? 0 : 1;
    grep.invert = opts.invert ? 1 : 0;
    grep.enabled = withGrep ? 1 : 0;
    grep.codePage = cp;

    // The Run command's checks.
    request.input = opts.input;
    request.output = opts.output;
    if (!pipeline::CheckRunRequest(request.input, request.output, cp)) return false;
    if (withMerge && !pipeline::CheckMergeTarget(request.output, merge.mergeFile, cp)) return false;
    return pipeline::CreateOutputFile(request.output);
}

}  // namespace velta::cli
