// Dialog and menu templates: the program's dialogs and pop-up menus as data.
//
// A dialog template gives the caption, the font, the position and size in
// dialog units and, in tab order, every control with its id, kind, text,
// rectangle and style flags. The builder (dialog.h) makes a window from it;
// one dialog unit is a quarter of the template font's average character
// width across and an eighth of its height down. The texts are UTF-8; "&"
// marks the mnemonic letter ("&&" is a literal ampersand).
//
// The templates themselves are in res/dialogs.inc and res/menus.inc.
#pragma once

#include <vector>

namespace velta::framework {

// The framework's own ids, which the templates name beside the program's
// (report/resource_ids.h).
//
// The id of a control that nothing addresses (labels, group boxes).
constexpr int IDC_STATIC = -1;
// The answers of a dialog or a message box; IDOK and IDCANCEL are also the
// ids of the buttons that give them (Escape and the close box answer
// IDCANCEL). ID_HELP is the Help command.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7, ID_HELP = 57669 };
// The commands of the recent-file list's entries: the first, then one per
// entry. A menu item with the first command stands for a pop-up of the
// entries, "&1 name" to "&4 name", disabled while the list is empty.
enum : int { ID_FILE_MRU_FILE1 = 0xE110 };
// The help context of a dialog made from a template is this plus the
// template's id; a property page's is its template's id.
constexpr unsigned kHelpDialogBase = 0x20000;

enum class Kind {
    Static,         // a label; SS_CENTER centres it
    Edit,
    PushButton,
    DefPushButton,  // the default button: Enter presses it
    AutoCheckBox,
    AutoRadioButton,
    GroupBox,
    ListBox,
    ComboBox,       // a drop-down list to choose from; cy is its closed height
    Icon,           // text: the icon resource's number, e.g. "128"
    ProgressBar,    // a bar of the work done; takes no focus
};

// Control styles.
enum : unsigned {
    WS_TABSTOP = 1u << 0,
    WS_GROUP = 1u << 1,     // starts a group (radio buttons; a label's buddy)
    WS_DISABLED = 1u << 2,
    WS_BORDER = 1u << 3,
    WS_VSCROLL = 1u << 4,
    SS_CENTER = 1u << 8,
    ES_MULTILINE = 1u << 9,     // several lines; a long text wraps
    ES_AUTOVSCROLL = 1u << 10,
    ES_AUTOHSCROLL = 1u << 11,  // one line that scrolls sideways
    ES_UPPERCASE = 1u << 12,
    LBS_NOTIFY = 1u << 13,
    LBS_EXTENDEDSEL = 1u << 14,     // Shift and Ctrl select several items
    LBS_NOINTEGRALHEIGHT = 1u << 15,
    // In a window that can be widened (DS_WIDENS): the control moves with
    // the window's right edge, or its own right edge does (it widens).
    AN_RIGHT = 1u << 16,
    AN_STRETCH = 1u << 17,
};

// Dialog styles.
enum : unsigned {
    DS_CAPTION = 1u << 0,      // caption bar
    DS_SYSMENU = 1u << 1,      // close box
    DS_MODALFRAME = 1u << 2,   // fixed size
    DS_MINIMIZEBOX = 1u << 3,
    DS_VISIBLE = 1u << 4,
    DS_CHILD = 1u << 5,        // a property page: a child window, created disabled
    DS_WIDENS = 1u << 6,       // fixed height, as wide as the user makes it (no narrower)
};

struct DlgRect {
    int x, y, cx, cy;  // dialog units
};

struct ControlTemplate {
    int id;
    Kind kind;
    const char* text;
    DlgRect rect;
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* font;  // "ＭＳ 明朝", "System", "Arial"
    int pointSize;
    DlgRect rect;
    unsigned style;
    std::vector<ControlTemplate> controls;  // in tab order
};

// A menu item; command 0 with a null text is a separator.
struct MenuItem {
    int command;
    const char* text;
};

struct PopupTemplate {
    const char* title;
    std::vector<MenuItem> items;
};

struct MenuTemplate {
    int id;
    std::vector<PopupTemplate> popups;
};

// The template of a dialog or a menu by id; null when there is none.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
// Every dialog and every menu template, in the order of their files.
const std::vector<DialogTemplate>& DialogTemplates();
const std::vector<MenuTemplate>& MenuTemplates();

}  // namespace velta::framework
