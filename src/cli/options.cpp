#include "cli/options.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <variant>

#include <CLI/CLI.hpp>

#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::cli {

using report::ShowMessage;

namespace {

// A usage error; its values are the user's arguments (or option names),
// shown as names are: decoded from the locale's charset, controls escaped.
tools::Refusal Usage(unsigned id, std::string_view a1 = {}, std::string_view a2 = {}) {
    tools::Refusal r;
    r.messageId = id;
    r.a1 = report::DisplayName(a1);
    r.a2 = report::DisplayName(a2);
    r.style = report::MB_ICONEXCLAMATION;
    return r;
}

// Shows a refusal of the shared checks; true when there was one.
bool Refused(const tools::Refusal& refusal) {
    if (!refusal) return false;
    ShowMessage(refusal.Text(), refusal.style);
    return true;
}

// The options, one row each, in the order of the help: what the parser
// reads, where a value goes, the tool it belongs to and its line of the help.
struct OptionRow {
    char shortName;                 // 0: none
    const char* longName;           // without the leading "--"
    const char* valueName;          // the value in the help; null: a flag, which takes none
    int tool;                       // the tool it belongs to (a ToolIndex), or -1
    unsigned helpId;                // its text in the help
    std::string Options::*value;    // the program's own option: where its value goes, for one that takes a value
    bool Options::*given;           // the program's own option: set when it is given
    std::size_t setting = 0;        // a tool's option: its setting's row in the tool's descriptor
};

// The program's own options; the tools' options stand after --order.
const OptionRow kOrderOption = {0, "order", "LIST", -1, report::IDS_CLI_HELP_ORDER, &Options::order, nullptr};
const OptionRow kOwnOptions[] = {
    {0, "code-page", "CP", -1, report::IDS_CLI_HELP_CODE_PAGE, &Options::codePage, &Options::codePageGiven},
    {0, "threads", "N", -1, report::IDS_CLI_HELP_THREADS, &Options::threads, &Options::threadsGiven},
    {'q', "quiet", nullptr, -1, report::IDS_CLI_HELP_QUIET, nullptr, &Options::quiet},
    {'h', "help", nullptr, -1, report::IDS_CLI_HELP_HELP, nullptr, &Options::help},
    {0, "version", nullptr, -1, report::IDS_CLI_HELP_VERSION, nullptr, &Options::version},
};

// The tool's options by their places.
template <class Settings>
void AddToolOptions(int index, const tools::ToolDescriptor<Settings>& tool, std::vector<OptionRow>& rows) {
    for (int place = 1;; ++place) {
        bool found = false;
        for (std::size_t i = 0; i < tool.settings.size(); ++i) {
            const tools::SettingOption& o = tool.settings[i].option;
            if (!o.longName || o.place != place) continue;
            rows.push_back({o.shortName, o.longName, o.valueName, index, o.helpId, nullptr, nullptr, i});
            found = true;
        }
        if (!found) break;
    }
}

// Every option, in the order of the help.
const std::vector<OptionRow>& AllOptions() {
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> all{kOrderOption};
        [&all]<std::size_t... I>(std::index_sequence<I...>) {
            (AddToolOptions(static_cast<int>(I), std::tuple_element_t<I, pipeline::ToolClasses>::Descriptor(), all), ...);
        }(std::make_index_sequence<pipeline::kToolCount>());
        all.insert(all.end(), std::begin(kOwnOptions), std::end(kOwnOptions));
        return all;
    }();
    return rows;
}

void Apply(const OptionRow& row, const std::string& spelt, const std::string& value, Options& opts) {
    if (row.tool >= 0) {
        opts.toolOptions[row.tool].push_back(spelt);
        opts.toolValues[row.tool].push_back({row.setting, value});
    }
    if (row.value) opts.*row.value = value;
    if (row.given) opts.*row.given = true;
}

// What the parser records for a flag given without a value.
const std::string kFlagGiven = "true";

// The line read by CLI11: every spelling of an option is an option of its
// own, so that a message names the option as the user spelt it. Values are
// strings, converted and checked by the shared checks, so that CLI11 raises
// no conversion error of its own. Items it does not know are kept as its
// extras; its help flag is replaced by ours.
struct CommandLine {
    struct Registered {
        CLI::Option* option;
        const OptionRow* entry;  // null: "-0" to "-9"
    };
    CLI::App app;
    std::vector<Registered> options;
    CLI::Option* positionals[3];  // INPUT, OUTPUT and the first argument too many

    CommandLine() {
        app.set_help_flag();
        app.allow_extras();
        // A later occurrence replaces an earlier one: every value is kept and
        // read in the order given.
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        for (const OptionRow& entry : AllOptions()) {
            std::vector<std::string> spellings;
            if (entry.shortName != 0) spellings.push_back(std::string("-") + entry.shortName);
            spellings.push_back(std::string("--") + entry.longName);
            for (const std::string& spelt : spellings)
                options.push_back({entry.valueName ? app.add_option(spelt) : app.add_flag(spelt), &entry});
        }
        // A digit after a dash is an option letter like any other, so that
        // "-1" is refused rather than taken for a file name; after "--" it
        // is a name.
        for (char digit = '0'; digit <= '9'; ++digit)
            options.push_back({app.add_flag(std::string("-") + digit), nullptr});
        positionals[0] = app.add_option("INPUT");
        positionals[1] = app.add_option("OUTPUT");
        positionals[2] = app.add_option("EXTRA");
    }

    void Parse(const std::vector<std::string>& args) {
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    }
};

// An option the parser did not know, as a message names it: a long one
// without its value, a short one by its letter ("-x" of "-xq").
std::string OptionNamed(const std::string& item) {
    if (item.compare(0, 2, "--") == 0) return item.substr(0, item.find('='));
    return item.substr(0, 2);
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

// The command-line names of the offered tools (with `startingOnly`, of those
// that start in the order), joined by `separator`.
std::string ToolNames(bool startingOnly, const char* separator) {
    std::string names;
    for (const tools::ToolInfo& info : pipeline::kToolRegistry)
        if (info.offered && (info.startsInOrder || !startingOnly))
            names += (names.empty() ? "" : separator) + std::string(info.commandName);
    return names;
}

// The columns a UTF-8 text takes on a terminal: one for an ASCII or a
// two-byte character, two for the longer ones (the CJK characters).
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (const unsigned char c : text) {
        if (c < 0x80 || (c >= 0xC0 && c < 0xE0)) columns += 1;
        else if (c >= 0xE0) columns += 2;
    }
    return columns;
}

// The lines the help fills itself are at most this wide.
constexpr std::size_t kHelpColumns = 94;
// An option's text starts in this column of its line.
constexpr std::size_t kHelpTextColumn = 26;

// `text` cut into lines at its blanks, each at most kHelpColumns wide (or a
// single word).
std::string Filled(const std::string& text) {
    std::string out, line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t blank = text.find(' ', start);
        if (blank == std::string::npos) blank = text.size();
        const std::string word = text.substr(start, blank - start);
        if (!line.empty() && Columns(line) + 1 + Columns(word) > kHelpColumns) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = blank + 1;
    }
    return out + line + "\n";
}

// An option as the help shows it: its shortest name, or all its names with
// the value's name.
std::string ShortestName(const OptionRow& row) {
    return row.shortName ? std::string("-") + row.shortName : std::string("--") + row.longName;
}
std::string Names(const OptionRow& row) {
    std::string names = row.shortName ? std::string("-") + row.shortName + ", " : std::string("    ");
    names += std::string("--") + row.longName;
    if (row.valueName) names += std::string(" ") + row.valueName;
    return names;
}

}  // namespace

std::string HelpText() {
    const std::string toolNames = ToolNames(false, ", ");
    std::string help = report::FormatMessage(report::IDS_CLI_HELP, toolNames);
    for (const OptionRow& row : AllOptions()) {
        std::string line = "  " + Names(row);
        line += std::string(line.size() < kHelpTextColumn ? kHelpTextColumn - line.size() : 1, ' ');
        const std::string text = report::FormatMessage(row.helpId, toolNames, DefaultOrder());
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            help += line + text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            if (end == std::string::npos) break;
            line.assign(kHelpTextColumn, ' ');
            start = end + 1;
        }
    }
    std::string belongs;
    for (const tools::ToolInfo& info : pipeline::kToolRegistry) {
        std::string names;
        for (const OptionRow& row : AllOptions())
            if (row.tool == info.index) names += (names.empty() ? "" : ", ") + ShortestName(row);
        if (names.empty() || !info.offered) continue;
        const unsigned id = belongs.empty() ? report::IDS_CLI_HELP_TOOL_FIRST : report::IDS_CLI_HELP_TOOL_NEXT;
        belongs += report::FormatMessage(id, names, info.commandName);
    }
    if (!belongs.empty()) help += Filled(belongs + report::LoadString(report::IDS_CLI_HELP_TOOL_END));
    return help + report::LoadString(report::IDS_CLI_HELP_TAIL);
}

const char* ToolName(int tool) {
    return tool >= 0 && tool < pipeline::kToolCount ? pipeline::ToolInfoOf(tool).commandName : "";
}

std::string DefaultOrder() { return ToolNames(true, ","); }

tools::Refusal ParseArguments(const std::vector<std::string>& args, Options& opts) {
    tools::Refusal first;
    auto fail = [&first](tools::Refusal r) {
        if (!first) first = std::move(r);
    };
    auto line = std::make_unique<CommandLine>();
    std::string missingValue;
    try {
        line->Parse(args);
    } catch (const CLI::ParseError&) {
        // With every value a string and unknown items kept, what stops the
        // parser is an option whose value is missing at the end of the line
        // (CLI::ArgumentMismatch). Read again with one more argument, that
        // option is the one that takes it.
        std::vector<std::string> more = args;
        more.emplace_back();
        line = std::make_unique<CommandLine>();
        try {
            line->Parse(more);
            if (!line->app.parse_order().empty()) missingValue = line->app.parse_order().back()->get_name();
        } catch (const CLI::ParseError&) {
        }
        if (missingValue.empty()) missingValue = args.empty() ? std::string() : args.back();
    }

    // The parser's extras: options it does not know, then the "--" that ends
    // the options, after which all are arguments (too many, as a positional
    // takes each argument it has room for).
    for (const std::string& item : line->app.remaining()) {
        if (item == "--") break;
        if (item.size() > 1 && item[0] == '-') fail(Usage(report::IDS_CLI_UNKNOWN_OPTION, OptionNamed(item)));
    }

    // The options in the order given, each with its next value.
    std::vector<std::size_t> used(line->options.size(), 0);
    const std::size_t taken = line->app.parse_order().size() - (missingValue.empty() ? 0 : 1);
    for (std::size_t i = 0; i < taken; ++i) {
        const CLI::Option* option = line->app.parse_order()[i];
        for (std::size_t k = 0; k < line->options.size(); ++k) {
            if (line->options[k].option != option) continue;
            const OptionRow* entry = line->options[k].entry;
            const std::string spelt = option->get_name();
            if (used[k] >= option->results().size()) continue;
            const std::string& value = option->results()[used[k]++];
            if (!entry) {
                fail(Usage(report::IDS_CLI_UNKNOWN_OPTION, spelt));
            } else if (!entry->valueName && value != kFlagGiven) {
                fail(Usage(report::IDS_CLI_UNEXPECTED_VALUE, spelt));
            } else {
                Apply(*entry, spelt, entry->valueName ? value : std::string(), opts);
            }
        }
    }
    if (!missingValue.empty()) fail(Usage(report::IDS_CLI_MISSING_VALUE, missingValue));

    for (const CLI::Option* positional : line->positionals)
        for (const std::string& argument : positional->results()) opts.arguments.push_back(argument);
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
        const int tool = pipeline::OfferedToolNamed(lower);
        if (tool < 0) return Usage(report::IDS_CLI_UNKNOWN_TOOL, name, ToolNames(false, ", "));
        order.push_back(tool);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {};
}

tools::Refusal ConvertTypedText(const Request& request, const std::string& typed, const platform::CodePage& codePage,
                                std::string& converted) {
    if (!request.codePage.automatic) {
        converted = typed;
        return {};
    }
    std::string bytes;
    if (tools::Refusal r = tools::ConvertLocalePattern(typed, codePage, bytes)) return r;
    return tools::StoreText(bytes, converted, tools::MaxBytes(tools::SettingKind::Pattern));
}

namespace {

// The value last given for setting `row` of `tool`, or null.
const std::string* GivenValue(const Options& opts, int tool, std::size_t row) {
    const std::string* last = nullptr;
    for (const Options::ToolValue& given : opts.toolValues[tool])
        if (given.row == row) last = &given.value;
    return last;
}

// The usage error of an option the tool needs and was not given (an empty
// name is none); true when there was one.
template <class Settings>
bool OptionMissing(const Options& opts, int index, const tools::ToolDescriptor<Settings>& tool) {
    for (std::size_t i = 0; i < tool.settings.size(); ++i) {
        const tools::SettingRow<Settings>& row = tool.settings[i];
        if (!row.option.missingId) continue;
        const std::string* value = GivenValue(opts, index, i);
        if (!value || (row.kind == tools::SettingKind::FileName && value->empty())) {
            Refused(Usage(row.option.missingId));
            return true;
        }
    }
    return false;
}

// The tool's settings from its options, with the checks of its page (and
// the tool's check when it runs); false after the refusal has been shown.
// With an automatic code page a typed text stays as given until the run's
// code page is known.
template <class Settings>
bool SetOptions(const Options& opts, int index, const tools::ToolDescriptor<Settings>& tool, Settings& settings, bool runs,
                const platform::CodePageChoice& choice, const platform::CodePage& codePage) {
    using tools::SettingKind;
    for (std::size_t i = 0; i < tool.settings.size(); ++i) {
        const tools::SettingRow<Settings>& row = tool.settings[i];
        if (!row.option.longName) continue;
        const std::string* given = GivenValue(opts, index, i);
        const std::string value = given ? *given : std::string();
        switch (row.kind) {
        case SettingKind::Flag:
            if (given) settings.*std::get<int Settings::*>(row.field) = row.option.flagValue;
            break;
        case SettingKind::KeyColumn:
            if (given && Refused(tools::ReadKeyColumn(value, settings.*std::get<unsigned Settings::*>(row.field))))
                return false;
            break;
        case SettingKind::FileName:
            // The argument is read whole, not through the page's shorter edit buffer.
            if (Refused(tools::StoreText(value, settings.*std::get<std::string Settings::*>(row.field),
                                         tools::MaxBytes(row.kind))))
                return false;
            break;
        case SettingKind::Pattern: {
            std::string& field = settings.*std::get<std::string Settings::*>(row.field);
            if (choice.automatic) {
                field = value;
                break;
            }
            std::string bytes;
            if (Refused(tools::ConvertLocalePattern(value, codePage, bytes))) return false;
            if (Refused(tools::StoreText(bytes, field, tools::MaxBytes(row.kind)))) return false;
            break;
        }
        }
    }
    return !(runs && tools::Given(tool.check) && Refused(tool.check(settings)));
}

}  // namespace

bool Prepare(const Options& opts, Request& request, pipeline::ToolObjects<>& toolObjects, bool& usage) {
    usage = true;
    if (Refused(ParseOrder(opts.order, request.order))) return false;
    bool inOrder[pipeline::kToolCount];
    for (int t = 0; t < pipeline::kToolCount; ++t) {
        inOrder[t] = pipeline::OrderHasTool(request.order, t);
        if (!inOrder[t] && !opts.toolOptions[t].empty()) {
            Refused(Usage(report::IDS_CLI_TOOL_OPTION, opts.toolOptions[t].front(), ToolName(t)));
            return false;
        }
    }

    platform::CodePageChoice& choice = request.codePage;
    if (opts.codePageGiven) {
        if (!choice.Parse(opts.codePage)) {
            Refused(Usage(report::IDS_CLI_BAD_CODE_PAGE, opts.codePage));
            return false;
        }
    } else if (!platform::EnvironmentChoice(choice)) {
        Refused(Usage(report::IDS_CLI_BAD_CODE_PAGE_ENV, std::getenv("VELTA_CODEPAGE")));
        return false;
    }
    const platform::CodePage cp(choice.automatic ? platform::CodePage::OfLocale().Id() : choice.id);
    if (opts.threadsGiven && !ParseThreadCount(opts.threads, request.threads)) {
        Refused(Usage(report::IDS_CLI_BAD_THREADS, opts.threads));
        return false;
    }
    bool missing = false;
    toolObjects.ForEach([&](const tools::ToolInfo& info, const auto& tool) {
        missing = missing || (inOrder[info.index] && OptionMissing(opts, info.index, tool.Descriptor()));
    });
    if (missing) return false;

    // The pages' checks, in the order of the pages.
    usage = false;
    bool refused = false;
    toolObjects.ForEach([&](const tools::ToolInfo& info, auto& tool) {
        refused = refused || !SetOptions(opts, info.index, tool.Descriptor(), tool.Values(), inOrder[info.index], choice, cp);
    });
    if (refused) return false;
    toolObjects.ForEach(
        [&inOrder](const tools::ToolInfo& info, auto& tool) { tool.enabled = inOrder[info.index] ? 1 : 0; });
    toolObjects.UseCodePage(cp);

    request.input = opts.input;
    request.output = opts.output;
    return true;
}

bool ParseThreadCount(const std::string& text, unsigned& threads) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned n = static_cast<unsigned>(std::stoul(text));
    if (n < 1 || n > kMaxThreads) return false;
    threads = n;
    return true;
}

}  // namespace velta::cli
