#include "framework/templates.h"

namespace velta::framework {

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
