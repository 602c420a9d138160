/*
 * Looks up dialog and menu templates by id in tables compiled in from the included data files,
 * each built on first use.
 */
#include "framework/templates.h"

namespace velta::framework {

namespace {

const std::vector<DialogTemplate>& Dialogs() {
    static const std::vector<DialogTemplate> table = {
#include "dialogs.inc"
    };
    return table;
}

const std::vector<MenuTemplate>& Menus() {
    static const std::vector<MenuTemplate> table = {
#include "menus.inc"
    };
    return table;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    // A linear search, so the first of two equal ids wins; the pointer stays valid because the
    // table is static and constant.
    for (const DialogTemplate& t : Dialogs())
        if (t.id == id) return &t;
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(int id) {
    for (const MenuTemplate& m : Menus())
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace velta::framework
