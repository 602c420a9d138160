// What a tool is to the rest of the program, written once beside its class
// (tools/sort.h and the others): its names, every setting a user can make
// with the profile key, the command-line option and the page control that
// hold it, its page, the check its settings pass before a run, and what a
// run prepares for it. The profile (tools/settings_profile.h), velta-cli's
// command line, the settings sheet's pages, the run plan and the tests read
// these rows and type none of these facts again.
//
// Rules: a setting's row names a field of the tool's Settings and a kind,
// which says how the value is written in the profile, read from the command
// line, exchanged with the page and checked. A profile key is
// "Section/Key", the section being the tool's; a key keeps its name and its
// kind in every later version. Every tool's Settings has `enabled`, whose
// row is the page's on/off check box and has no option (--order says which
// tools run). On velta-cli's help the tools' options stand in index order,
// each tool's by their places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "tools/checks.h"
#include "tools/registry.h"
#include "tools/tool.h"

namespace velta::tools {

enum class SettingKind {
    Flag,       // an int field, 0 or 1: "0" or "1"; a check box or a two-button radio group
    KeyColumn,  // an unsigned field, kMinKeyColumn to kMaxKeyColumn: in decimal
    FileName,   // a string field, a name of the file system (at most kMaxMergeFile bytes): percent-encoded
    Pattern,    // a string field, text the user typed (at most kMaxPattern bytes), which a run
                // converts into its code page: percent-encoded as the page keeps it (UTF-8)
};

// The most bytes a string setting of `kind` holds.
constexpr std::size_t MaxBytes(SettingKind kind) { return kind == SettingKind::FileName ? kMaxMergeFile : kMaxPattern; }

// A setting's option on velta-cli's command line.
struct SettingOption {
    char shortName = 0;               // 0: none
    const char* longName = nullptr;   // without the leading "--"; null: the setting has no option
    const char* valueName = nullptr;  // the value in the help; null: a flag, which takes none
    unsigned helpId = 0;              // its line of the help
    int place = 0;                    // its place among the tool's options on the help, from 1
    int flagValue = 1;                // what a flag sets its setting to
    unsigned missingId = 0;           // the usage error when the tool runs without it (an empty
                                      // name counts as none); 0: it may be left out
};

template <class Settings>
using SettingField = std::variant<int Settings::*, unsigned Settings::*, std::string Settings::*>;

// A setting of a tool. A tool's rows stand in the order of its page's data
// exchange, which stops at the first field that fails: the fields before it
// have taken their new values, the ones after it keep their old ones.
template <class Settings>
struct SettingRow {
    const char* profileKey;
    SettingKind kind;
    SettingField<Settings> field;
    int control;  // the page's control that shows it (of a radio group, its first button)
    SettingOption option = {};
};

// The facts every part of the program reads of a tool by its index.
// (pipeline::kToolRegistry, which takes the index from the tool's place in
// the list of the tools, the rest from its descriptor and its Settings).
struct ToolInfo {
    int index;
    const char* commandName;  // as --order spells it, lower case ASCII
    std::uint32_t nameId;     // the display name: the tool table, the order dialog, the page's tab
    bool offered;             // --order takes its name, the sheet shows its page, the order dialog lists it
    // It takes part from the start: on at start-up, and in --order's default
    // (the initial `enabled` of its Settings).
    bool startsInOrder;
};

template <class Settings>
struct ToolDescriptor {
    const char* commandName;  // as --order spells it, lower case ASCII
    std::uint32_t nameId;     // the display name: the tool table, the order dialog, the page's tab
    bool offered;             // --order takes its name, the sheet shows its page, the order dialog lists it
    std::span<const SettingRow<Settings>> settings;
    int pageTemplate;  // the page's dialog template; its help context is the template's
    // The on/off check box enables and disables the controls of the other
    // settings (a radio group's every button) but those that stay enabled,
    // and the other controls that follow it (labels, buttons).
    std::span<const int> staysEnabled = {};
    std::span<const int> alsoFollowOnOff = {};
    // The page's context menu (0: none) and the field its command
    // ID_CLEAR_FIELD empties.
    int contextMenu = 0;
    std::string Settings::* clearedField = nullptr;
    // The check of settings that are on, as a page that is left makes it (on
    // the fields' texts whole), velta-cli on its options and the profile on
    // what it read; the focus goes to `checkedField`'s control. Null: none.
    Refusal (*check)(const Settings&) = nullptr;
    std::string Settings::* checkedField = nullptr;
    // A file the tool reads beside the input: a run refuses it as the
    // output (with `sameAsOutputId`; velta-cli adds `sameAsStdoutId` when
    // the output is its standard output), and it decides the code page with
    // the input. Null: none.
    std::string Settings::* fileBesideInput = nullptr;
    unsigned sameAsOutputId = 0;
    unsigned sameAsStdoutId = 0;

    // The page's on/off check box.
    constexpr int OnOffControl() const { return RowOf(&Settings::enabled)->control; }

    // The row of `field`, or null.
    template <class T>
    constexpr const SettingRow<Settings>* RowOf(T Settings::* field) const {
        for (const SettingRow<Settings>& row : settings)
            if (std::holds_alternative<T Settings::*>(row.field) && std::get<T Settings::*>(row.field) == field)
                return &row;
        return nullptr;
    }
};

// Whether a descriptor's pointer (a check, a field) is given. A call, not a
// test of the address itself: the compiler would warn that a function's or
// a member's address is never null, and the sanitised build cannot compare
// it while compiling.
template <class P>
constexpr bool Given(P pointer) {
    return pointer != nullptr;
}

// Whether every row's field has the type its kind is written from, the
// on/off row is there without an option, and the options have the places 1
// to their number, each once.
template <class Settings>
consteval bool RowsFitFields(std::span<const SettingRow<Settings>> rows) {
    bool onOff = false;
    int options = 0;
    for (const SettingRow<Settings>& row : rows) {
        const std::size_t type = row.kind == SettingKind::Flag ? 0 : row.kind == SettingKind::KeyColumn ? 1 : 2;
        if (row.field.index() != type) return false;
        if (row.field.index() == 0 && std::get<0>(row.field) == &Settings::enabled) onOff = !row.option.longName;
        if (row.option.longName) ++options;
    }
    for (int place = 1; place <= options; ++place) {
        int found = 0;
        for (const SettingRow<Settings>& row : rows) found += row.option.longName && row.option.place == place;
        if (found != 1) return false;
    }
    return onOff;
}

// The base of a tool's class: the tool, its settings as one value (to copy,
// compare or assign whole) and its descriptor.
template <class S, const ToolDescriptor<S>& kDescriptor>
class DescribedTool : public Tool, public S {
public:
    using Settings = S;
    static constexpr const ToolDescriptor<Settings>& Descriptor() { return kDescriptor; }

    Settings& Values() { return *this; }
    const Settings& Values() const { return *this; }

    // This tool's row of the tool table.
    void FillToolEntry(ToolEntry& row) {
        row.tool = this;
        row.enabled = this->enabled;
        row.nameId = kDescriptor.nameId;
    }
};

}  // namespace velta::tools
