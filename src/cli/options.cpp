#include "cli/options.h"

#include <cstdlib>

#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::cli {

using report::ShowMessage;

namespace {

tools::Refusal Usage(unsigned id, std::string a1 = {}, std::string a2 = {}) {
    tools::Refusal r;
    r.messageId = id;
    r.a1 = std::move(a1);
    r.a2 = std::move(a2);
    r.style = report::MB_ICONEXCLAMATION;
    return r;
}

// Shows a refusal of the shared checks; true when there was one.
bool Refused(const tools::Refusal& refusal) {
    if (!refusal) return false;
    ShowMessage(refusal.Text(), refusal.style);
    return true;
}

enum class Id {
    Order, KeyColumn, Descending, Unique, MergeFile, Pattern, HeadOnly, MatchCase, Invert,
    CodePage, Quiet, Help, Version
};

struct OptionEntry {
    Id id;
    char shortName;        // 0: none
    const char* longName;  // without the leading "--"
    bool takesValue;
    int tool;              // the tool it belongs to, or -1
};

const OptionEntry kOptions[] = {
    {Id::Order, 0, "order", true, -1},
    {Id::KeyColumn, 'k', "key-column", true, tools::kSort},
    {Id::Descending, 'r', "descending", false, tools::kSort},
    {Id::Unique, 'u', "unique", false, tools::kSort},
    {Id::MergeFile, 'm', "merge-file", true, tools::kMerge},
    {Id::Pattern, 'e', "pattern", true, tools::kGrep},
    {Id::HeadOnly, 0, "head-only", false, tools::kGrep},
    {Id::MatchCase, 0, "match-case", false, tools::kGrep},
    {Id::Invert, 'v', "invert", false, tools::kGrep},
    {Id::CodePage, 0, "code-page", true, -1},
    {Id::Quiet, 'q', "quiet", false, -1},
    {Id::Help, 'h', "help", false, -1},
    {Id::Version, 0, "version", false, -1},
};

const OptionEntry* FindLong(const std::string& name) {
    for (const OptionEntry& s : kOptions)
        if (name == s.longName) return &s;
    return nullptr;
}

const OptionEntry* FindShort(char c) {
    for (const OptionEntry& s : kOptions)
        if (s.shortName != 0 && s.shortName == c) return &s;
    return nullptr;
}

void Apply(const OptionEntry& entry, const std::string& spelt, const std::string& value, Options& opts) {
    if (entry.tool >= 0) opts.toolOptions[entry.tool].push_back(spelt);
    switch (entry.id) {
    case Id::Order: opts.order = value; break;
    case Id::KeyColumn: opts.keyColumn = value; opts.keyColumnGiven = true; break;
    case Id::Descending: opts.descending = true; break;
    case Id::Unique: opts.unique = true; break;
    case Id::MergeFile: opts.mergeFile = value; opts.mergeFileGiven = true; break;
    case Id::Pattern: opts.pattern = value; opts.patternGiven = true; break;
    case Id::HeadOnly: opts.headOnly = true; break;
    case Id::MatchCase: opts.matchCase = true; break;
    case Id::Invert: opts.invert = true; break;
    case Id::CodePage: opts.codePage = value; opts.codePageGiven = true; break;
    case Id::Quiet: opts.quiet = true; break;
    case Id::Help: opts.help = true; break;
    case Id::Version: opts.version = true; break;
    }
}

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

}  // namespace

const char* ToolName(int tool) {
    switch (tool) {
    case tools::kSort: return "sort";
    case tools::kMerge: return "merge";
    case tools::kGrep: return "grep";
    default: return "";
    }
}

tools::Refusal ParseArguments(const std::vector<std::string>& args, Options& opts) {
    tools::Refusal first;
    auto fail = [&first](tools::Refusal r) {
        if (!first) first = std::move(r);
    };
    bool onlyArguments = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyArguments || a == "-" || a.size() < 2 || a[0] != '-') {
            opts.arguments.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyArguments = true;
            continue;
        }
        if (a[1] == '-') {
            const std::size_t eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const std::string spelt = "--" + name;
            const OptionEntry* entry = FindLong(name);
            if (!entry) {
                fail(Usage(report::IDS_CLI_UNKNOWN_OPTION, spelt));
                continue;
            }
            std::string value;
            if (eq != std::string::npos) {
                if (!entry->takesValue) {
                    fail(Usage(report::IDS_CLI_UNEXPECTED_VALUE, spelt));
                    continue;
                }
                value = a.substr(eq + 1);
            } else if (entry->takesValue) {
                if (i + 1 >= args.size()) {
                    fail(Usage(report::IDS_CLI_MISSING_VALUE, spelt));
                    continue;
                }
                value = args[++i];
            }
            Apply(*entry, spelt, value, opts);
            continue;
        }
        // Short options: flags may be joined ("-ru"); a value follows its
        // letter ("-k5") or is the next argument ("-k 5", also "-k -1").
        for (std::size_t j = 1; j < a.size(); ++j) {
            const std::string spelt = std::string("-") + a[j];
            const OptionEntry* entry = FindShort(a[j]);
            if (!entry) {
                fail(Usage(report::IDS_CLI_UNKNOWN_OPTION, spelt));
                break;
            }
            std::string value;
            if (entry->takesValue) {
                if (j + 1 < a.size()) {
                    value = a.substr(j + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    fail(Usage(report::IDS_CLI_MISSING_VALUE, spelt));
                    break;
                }
                Apply(*entry, spelt, value, opts);
                break;
            }
            Apply(*entry, spelt, value, opts);
        }
    }
    if (opts.arguments.size() > 2) fail(Usage(report::IDS_CLI_EXTRA_ARGUMENT, opts.arguments[2]));
    if (!opts.arguments.empty()) opts.input = opts.arguments[0];
    if (opts.arguments.size() > 1) opts.output = opts.arguments[1];
    return first;
}

tools::Refusal ParseOrder(const std::string& text, pipeline::ToolOrder& order) {
    order.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string name =
            Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        const std::string lower = AsciiLower(name);
        if (name.empty()) return Usage(report::IDS_CLI_EMPTY_TOOL, text);
        int tool = -1;
        for (int t = 0; t < tools::kToolCount; ++t)
            if (lower == ToolName(t)) tool = t;
        if (tool < 0) return Usage(report::IDS_CLI_UNKNOWN_TOOL, name);
        order.push_back(tool);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {};
}

bool ParseCodePageNumber(const std::string& text, unsigned& id) {
    if (text.empty()) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 65535) return false;
    }
    id = static_cast<unsigned>(v);
    return true;
}

bool Prepare(const Options& opts, Request& request, tools::SortTool& sort,
             tools::MergeTool& merge, tools::GrepTool& grep, bool& usage) {
    usage = true;
    if (Refused(ParseOrder(opts.order, request.order))) return false;
    bool inOrder[tools::kToolCount];
    for (int t = 0; t < tools::kToolCount; ++t) {
        inOrder[t] = pipeline::OrderHasTool(request.order, t);
        if (!inOrder[t] && !opts.toolOptions[t].empty()) {
            Refused(Usage(report::IDS_CLI_TOOL_OPTION, opts.toolOptions[t].front(), ToolName(t)));
            return false;
        }
    }
    const bool withSort = inOrder[tools::kSort];
    const bool withMerge = inOrder[tools::kMerge];
    const bool withGrep = inOrder[tools::kGrep];
    request.withMerge = withMerge;

    unsigned id = 0;
    if (opts.codePageGiven) {
        if (!ParseCodePageNumber(opts.codePage, id)) {
            Refused(Usage(report::IDS_CLI_BAD_CODE_PAGE, opts.codePage));
            return false;
        }
        request.codePage = platform::CodePage(id);
    } else if (const char* env = std::getenv("VELTA_CODEPAGE"); env && *env) {
        if (!ParseCodePageNumber(env, id)) {
            Refused(Usage(report::IDS_CLI_BAD_CODE_PAGE_ENV, report::DisplayName(env)));
            return false;
        }
        request.codePage = platform::CodePage(id);
    } else {
        request.codePage = platform::CodePage::FromEnvironment();
    }
    const platform::CodePage& cp = request.codePage;
    if (withMerge && opts.mergeFile.empty()) {
        Refused(Usage(report::IDS_CLI_NEED_MERGE_FILE));
        return false;
    }
    if (withGrep && !opts.patternGiven) {
        Refused(Usage(report::IDS_CLI_NEED_PATTERN));
        return false;
    }

    // The pages' checks, in the order of the pages.
    usage = false;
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

    request.input = opts.input;
    request.output = opts.output;
    return true;
}

}  // namespace velta::cli
