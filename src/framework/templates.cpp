#include "framework/templates.h"

#include "report/resource_ids.h"

namespace velta::framework {

// The progress window's stop button is its Cancel button: Escape and the
// close box press it too.
static_assert(static_cast<int>(IDC_PROGRESS_STOP) == static_cast<int>(IDCANCEL));

const std::vector<DialogTemplate>& DialogTemplates() {
    static const std::vector<DialogTemplate> table = {
#include "dialogs.inc"
    };
    return table;
}

const std::vector<MenuTemplate>& MenuTemplates() {
    static const std::vector<MenuTemplate> table = {
#include "menus.inc"
    };
    return table;
}

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : DialogTemplates())
        if (t.id == id) return &t;
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(int id) {
    for (const MenuTemplate& m : MenuTemplates())
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace velta::framework
