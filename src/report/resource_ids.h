// The ids of the dialog templates, their controls and the menus.
#pragma once

namespace velta {

enum : int {
    IDD_SORT_PAGE = 131,
    IDD_MERGE_PAGE = 134,
    IDD_GREP_PAGE = 135,
    IDM_MERGE_PAGE = 145,
    IDM_GREP_PAGE = 146,

    IDC_SORT_USE = 1007,
    IDC_SORT_ASCENDING = 1005,
    IDC_SORT_DESCENDING = 1006,
    IDC_SORT_UNIQ = 1017,
    IDC_SORT_COLUMN = 1023,
    IDC_SORT_PREVIEW = 1024,

    IDC_MERGE_USE = 1007,
    IDC_MERGE_LABEL = 1022,
    IDC_MERGE_FILE = 1101,
    IDC_MERGE_BROWSE = 1102,

    IDC_GREP_USE = 1029,
    IDC_GREP_PATTERN = 1301,
    IDC_GREP_ANYWHERE = 1302,
    IDC_GREP_HEAD = 1303,
    IDC_GREP_IGNORE_CASE = 1028,
    IDC_GREP_INVERT = 1030,

    ID_CLEAR_FIELD = 32779,
};

}  // namespace velta
