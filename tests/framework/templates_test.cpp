// The dialog and menu templates as the program uses them: every template is
// there, its controls fit and can be reached by the keyboard, the menus send
// the main dialog's commands, and the help file has a section for every help
// context and names the controls by their texts.

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/templates.h"
#include "report/resource_ids.h"
#include "support/testutil.h"

namespace velta::framework {
namespace {

constexpr int kDialogs[] = {IDD_ABOUTBOX, IDD_MAIN, IDD_SORT_PAGE, IDD_ERROR, IDD_MERGE_PAGE,
                             IDD_GREP_PAGE, IDD_PROGRESS, IDD_TOOL_ORDER};

// The text as the user sees it: "&D" shows as "D", "&&" as "&".
std::string Shown(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '&') {
            ++p;
            if (!*p) break;
        }
        out += *p;
    }
    return out;
}

TEST(Templates, EveryDialogAndMenuIsThere) {
    for (int id : kDialogs) {
        SCOPED_TRACE(id);
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->id, id);
        EXPECT_FALSE(t->controls.empty());
    }
    for (int id : {IDM_MAIN, IDM_MERGE_PAGE, IDM_GREP_PAGE}) {
        SCOPED_TRACE(id);
        ASSERT_NE(FindMenuTemplate(id), nullptr);
    }
    EXPECT_EQ(FindDialogTemplate(IDM_MAIN), nullptr);
    EXPECT_EQ(FindMenuTemplate(IDD_MAIN), nullptr);
}

TEST(Templates, ControlsFitTheirDialogAndAreReachable) {
    for (const DialogTemplate& t : DialogTemplates()) {
        const int id = t.id;
        std::set<int> ids;
        std::set<char> mnemonics;
        int defaults = 0;
        for (const ControlTemplate& c : t.controls) {
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(c.id) + " " + c.text);
            ASSERT_NE(c.text, nullptr);
            EXPECT_GE(c.rect.x, 0);
            EXPECT_GE(c.rect.y, 0);
            EXPECT_GT(c.rect.cx, 0);
            EXPECT_GT(c.rect.cy, 0);
            EXPECT_LE(c.rect.x + c.rect.cx, t.rect.cx);
            EXPECT_LE(c.rect.y + c.rect.cy, t.rect.cy);
            if (c.id != IDC_STATIC) {
                EXPECT_TRUE(ids.insert(c.id).second) << "id used twice";
            }
            for (const char* p = c.text; *p; ++p) {
                if (*p != '&') continue;
                if (p[1] == '&') {
                    ++p;
                    continue;
                }
                char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
                EXPECT_TRUE(mnemonics.insert(letter).second) << "mnemonic " << letter << " used twice";
            }
            switch (c.kind) {
            case Kind::Edit:
            case Kind::PushButton:
            case Kind::DefPushButton:
            case Kind::AutoCheckBox:
            case Kind::ListBox:
            case Kind::ComboBox:
                EXPECT_TRUE(c.style & WS_TABSTOP) << "the Tab key cannot reach it";
                break;
            case Kind::Static:
            case Kind::GroupBox:
            case Kind::Icon:
            case Kind::ProgressBar:
                EXPECT_FALSE(c.style & WS_TABSTOP) << "a label takes no focus";
                break;
            case Kind::AutoRadioButton:
                break;
            }
            if (c.kind == Kind::DefPushButton) ++defaults;
        }
        SCOPED_TRACE(id);
        // Enter presses one button in a dialog of its own; the pages leave it
        // to the sheet, and no Enter stops a run by chance.
        bool page = t.style & DS_CHILD;
        EXPECT_EQ(defaults, page || id == IDD_PROGRESS ? 0 : 1);
    }
}

TEST(Templates, RadioGroupsStartWithTheirFirstButton) {
    struct Case {
        int dialog;
        int first, second;
    };
    for (const Case& c : {Case{IDD_SORT_PAGE, IDC_SORT_ASCENDING, IDC_SORT_DESCENDING},
                         Case{IDD_GREP_PAGE, IDC_GREP_ANYWHERE, IDC_GREP_HEAD}}) {
        SCOPED_TRACE(c.dialog);
        const auto& controls = FindDialogTemplate(c.dialog)->controls;
        std::size_t i = 0;
        while (i < controls.size() && controls[i].id != c.first) ++i;
        ASSERT_LT(i + 1, controls.size());
        EXPECT_EQ(controls[i].kind, Kind::AutoRadioButton);
        EXPECT_TRUE(controls[i].style & WS_GROUP);
        EXPECT_EQ(controls[i + 1].id, c.second);
        EXPECT_EQ(controls[i + 1].kind, Kind::AutoRadioButton);
        EXPECT_FALSE(controls[i + 1].style & WS_GROUP);
        // The control after the pair ends the group, or it would count as a
        // third button.
        if (i + 2 < controls.size() && controls[i + 2].kind == Kind::AutoRadioButton) {
            EXPECT_TRUE(controls[i + 2].style & WS_GROUP);
        }
    }
}

TEST(Templates, MainContextMenuSendsTheButtonsCommands) {
    const MenuTemplate& menu = *FindMenuTemplate(IDM_MAIN);
    ASSERT_EQ(menu.popups.size(), 1u);
    const auto& items = menu.popups[0].items;
    const int commands[] = {IDC_BROWSE_INPUT, ID_CLEAR_INPUT, ID_FILE_MRU_FILE1, IDC_BROWSE_OUTPUT, ID_CLEAR_OUTPUT,
                            0, IDC_SETTINGS, IDC_RUN, IDCANCEL};
    ASSERT_EQ(items.size(), std::size(commands));
    const DialogTemplate& main = *FindDialogTemplate(IDD_MAIN);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].command, commands[i]);
        EXPECT_EQ(items[i].command == 0, items[i].text == nullptr) << "a separator has no text";
        // The clear commands and the recent-file list have no button.
        if (items[i].command == 0 || items[i].command == ID_CLEAR_INPUT || items[i].command == ID_CLEAR_OUTPUT ||
            items[i].command == ID_FILE_MRU_FILE1)
            continue;
        bool button = false;
        for (const ControlTemplate& c : main.controls)
            button = button || (c.id == items[i].command &&
                                (c.kind == Kind::PushButton || c.kind == Kind::DefPushButton));
        EXPECT_TRUE(button) << "no button sends " << items[i].command;
    }
    for (int id : {IDM_MERGE_PAGE, IDM_GREP_PAGE}) {
        SCOPED_TRACE(id);
        const MenuTemplate& m = *FindMenuTemplate(id);
        ASSERT_EQ(m.popups.size(), 1u);
        ASSERT_EQ(m.popups[0].items.size(), 1u);
        EXPECT_EQ(m.popups[0].items[0].command, ID_CLEAR_FIELD);
    }
}

// The help context that F1 in a template's dialog opens: a page's is its
// template's id, another dialog's kHelpDialogBase plus the id. The settings
// sheet has no template of its own.
unsigned HelpContextOf(const DialogTemplate& t) {
    return t.style & DS_CHILD ? static_cast<unsigned>(t.id) : kHelpDialogBase + static_cast<unsigned>(t.id);
}

// Whether the user sets something in the dialog (a field, a choice, a
// list), rather than only reads what the program says (About, an error, the
// progress).
bool SetsSomething(const DialogTemplate& t) {
    for (const ControlTemplate& c : t.controls)
        if (c.kind == Kind::Edit || c.kind == Kind::AutoCheckBox || c.kind == Kind::AutoRadioButton ||
            c.kind == Kind::ListBox || c.kind == Kind::ComboBox)
            return true;
    return false;
}

// A control whose text the help must give as it is shown: one a user acts
// on, and every label of a dialog in which the user sets something.
bool NamedInTheHelp(const DialogTemplate& t, const ControlTemplate& c) {
    if (!*c.text) return false;
    switch (c.kind) {
    case Kind::GroupBox:
    case Kind::Icon:
    case Kind::ProgressBar:
        return false;
    case Kind::Static:
        return SetsSomething(t);
    default:
        return true;
    }
}

TEST(HelpFile, HasEveryContextAndTheControlsTexts) {
    const std::string help = test::ReadFile(std::string(VELTA_SOURCE_DIR) + "/res/help/velta-help.html");
    ASSERT_FALSE(help.empty());
    auto hasSection = [&](unsigned context) {
        return help.find("<a name=\"" + std::to_string(context) + "\">") != std::string::npos;
    };
    EXPECT_TRUE(hasSection(kHelpSettingsSheet)) << "the settings sheet";
    // Every dialog of the templates, each page included, has its section,
    // and the help names every control a user acts on as it is shown.
    ASSERT_FALSE(DialogTemplates().empty());
    for (const DialogTemplate& t : DialogTemplates()) {
        SCOPED_TRACE(std::to_string(t.id) + " " + t.caption);
        EXPECT_TRUE(hasSection(HelpContextOf(t))) << "no section at context " << HelpContextOf(t);
        for (const ControlTemplate& c : t.controls) {
            if (!NamedInTheHelp(t, c)) continue;
            SCOPED_TRACE(c.text);
            EXPECT_NE(help.find(Shown(c.text)), std::string::npos);
        }
    }
    // The limit on names counts bytes of the file system's encoding, not of
    // the working code page: each paragraph or row that gives it says so.
    for (std::size_t at = help.find("259"); at != std::string::npos; at = help.find("259", at + 1)) {
        const std::size_t start = std::max(help.rfind("<p>", at), help.rfind("<tr>", at));
        const std::size_t end = std::min(help.find("</p>", at), help.find("</tr>", at));
        const std::string said = help.substr(start, end - start);
        SCOPED_TRACE(said);
        EXPECT_NE(said.find("ファイルシステムの文字コード"), std::string::npos);
        EXPECT_EQ(said.find("Shift-JIS"), std::string::npos);
    }
    for (const MenuTemplate& menu : MenuTemplates())
        for (const MenuItem& item : menu.popups[0].items) {
            if (!item.text) continue;
            SCOPED_TRACE(std::to_string(menu.id) + " " + item.text);
            EXPECT_NE(help.find(item.text), std::string::npos);
        }
}

}  // namespace
}  // namespace velta::framework
