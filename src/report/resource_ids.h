// The ids of the dialog templates, their controls, the pop-up menus and the
// menus' commands, and the help contexts that are not a template's: every
// number that res/dialogs.inc, res/menus.inc and the code share.
//
// Rules:
// - A number is typed here only. The templates name their dialogs, menus,
//   controls and commands by these names, and so do the code and the tests;
//   neither writes the number again.
// - A new dialog, control or command: its row here in its template's group,
//   then its row in the template by name. A label or group box that nothing
//   addresses stays IDC_STATIC.
// - The framework's own ids (IDOK, IDCANCEL, ID_HELP, ID_FILE_MRU_FILE1,
//   IDC_STATIC) are defined in framework/templates.h; the templates name
//   them beside these.
// - Ids are unique within one template or menu. Two names may share a number
//   on purpose when they belong to different templates (each page's "use"
//   check box, each menu's clear command); both names stay here.
// - A page's help context is its template's id, another dialog's
//   kHelpDialogBase (framework/templates.h) plus its template's id; the help
//   file's anchors are those numbers.
//
// Nothing here includes anything, so every layer above may name a control.
#pragma once

namespace velta {

enum ResourceId : int {
    // The About box.
    IDD_ABOUTBOX = 100,
    IDC_ABOUT_VERSION = 1041,  // the program's name and version

    // The main dialog and its context menu.
    IDD_MAIN = 102,
    IDM_MAIN = 142,
    IDC_INPUT_LABEL = 200,
    IDC_OUTPUT_LABEL = 201,
    IDC_CODE_PAGE_LABEL = 202,
    IDC_INPUT = 210,
    IDC_OUTPUT = 211,
    IDC_CODE_PAGE = 212,
    IDC_BROWSE_INPUT = 221,
    IDC_BROWSE_OUTPUT = 222,
    IDC_SETTINGS = 223,
    IDC_ABOUT = 234,
    IDC_RESULT = 235,  // how the last run ended
    IDC_OPEN_OUTPUT = 236,
    IDC_OPEN_FOLDER = 237,
    IDC_RUN = 1008,
    ID_CLEAR_INPUT = 32779,  // commands of the context menu only
    ID_CLEAR_OUTPUT = 32780,

    // The settings sheet's pages and the merge and grep pages' context menus.
    IDD_SORT_PAGE = 131,
    IDD_MERGE_PAGE = 134,
    IDD_GREP_PAGE = 135,
    IDM_MERGE_PAGE = 145,
    IDM_GREP_PAGE = 146,
    ID_CLEAR_FIELD = 32779,  // the page menus' one command: clear the page's field

    // The sort page.
    IDC_SORT_USE = 1007,
    IDC_SORT_ASCENDING = 1005,
    IDC_SORT_DESCENDING = 1006,
    IDC_SORT_UNIQ = 1017,
    IDC_SORT_COLUMN = 1023,
    IDC_SORT_PREVIEW = 1024,

    // The merge page.
    IDC_MERGE_USE = 1007,
    IDC_MERGE_LABEL = 1022,
    IDC_MERGE_FILE = 1101,
    IDC_MERGE_BROWSE = 1102,

    // The grep page.
    IDC_GREP_USE = 1029,
    IDC_GREP_PATTERN = 1301,
    IDC_GREP_ANYWHERE = 1302,
    IDC_GREP_HEAD = 1303,
    IDC_GREP_IGNORE_CASE = 1028,
    IDC_GREP_INVERT = 1030,

    // The error dialog.
    IDD_ERROR = 133,
    IDC_ERROR_ICON = 1012,
    IDC_ERROR_TEXT = 411,

    // The progress window. Its stop button is the framework's Cancel
    // (IDCANCEL), which Escape and the close box press too.
    IDD_PROGRESS = 601,
    IDC_PROGRESS_CURRENT = 401,
    IDC_PROGRESS_TOTAL = 402,
    IDC_PROGRESS_BAR = 403,
    IDC_PROGRESS_SLASH = 404,
    IDC_PROGRESS_STOP = 2,

    // The tool order dialog.
    IDD_TOOL_ORDER = 700,
    IDC_TOOL_LIST = 701,
    IDC_ORDER_LIST = 702,
    IDC_ORDER_ADD = 703,
    IDC_ORDER_REMOVE = 704,
};

// Help contexts of windows without a template of their own.
enum : unsigned {
    kHelpSettingsSheet = 65667,  // the settings sheet's Help button (0x10083)
};

}  // namespace velta
