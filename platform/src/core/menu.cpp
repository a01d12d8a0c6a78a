// Menus from templates: popups, separators and commands whose texts keep
// their "&" mnemonics and "\t" key names; graying by command number.
#include "core/state.h"

namespace core {

namespace {

// Copies a template item together with its popup, calling itself for each level. A null text
// becomes an empty one.
MenuView::Item ItemOf(const MENUITEMTEMPLATE& t) {
    MenuView::Item item;
    item.text = t.text ? t.text : "";
    item.separator = (t.flags & MF_SEPARATOR) != 0;
    item.id = item.separator ? 0 : t.id;
    // Disabled and grayed are kept as one state, so both look and act the same from here on.
    item.grayed = (t.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    for (const MENUITEMTEMPLATE& p : t.popup) item.popup.push_back(ItemOf(p));
    return item;
}

// The command item `id`; `reachable` tells whether no grayed popup hides it.
MenuView::Item* FindCommand(std::vector<MenuView::Item>& items, UINT id, bool* reachable) {
    for (MenuView::Item& item : items) {
        // An item with a popup is never matched by its own id; only its contents are searched. The
        // first match in depth-first order wins.
        if (!item.popup.empty()) {
            bool inner = true;
            if (MenuView::Item* found = FindCommand(item.popup, id, &inner)) {
                *reachable = *reachable && inner && !item.grayed;
                return found;
            }
        } else if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

HMENU MenuFromTemplate(const MENUTEMPLATE& t) {
    auto menu = std::make_unique<MenuObj>();
    for (const MENUITEMTEMPLATE& item : t.items) menu->view.items.push_back(ItemOf(item));
    return NewHandle(std::move(menu));
}

// `found` separates an unknown command from a disabled one, as both return false. An enabled item
// inside a grayed popup counts as disabled.
bool MenuCommandEnabled(HMENU h, UINT id, bool* found) {
    *found = false;
    auto* menu = FindAs<MenuObj>(h, ObjType::Menu);
    if (!menu) return false;
    bool reachable = true;
    MenuView::Item* item = FindCommand(menu->view.items, id, &reachable);
    if (!item) return false;
    *found = true;
    return reachable && !item->grayed;
}

void FreeMenu(HMENU h) {
    if (FindAs<MenuObj>(h, ObjType::Menu)) FreeHandle(h);
}

// Hands out a copy, so later changes to the menu do not show in it.
bool ViewMenu(HMENU h, MenuView* view) {
    auto* menu = FindAs<MenuObj>(h, ObjType::Menu);
    if (!menu || !view) return false;
    *view = menu->view;
    return true;
}

}  // namespace core

using namespace core;

HMENU LoadMenu(HINSTANCE instance, ResId res) {
    const MENUTEMPLATE* t = FindMenuResource(instance, res);
    return t ? MenuFromTemplate(*t) : 0;
}

// Returns the state before the call, or -1 cast to UINT for an unknown menu or command. Grayed
// popups above the item do not matter here; only its own flag changes.
UINT EnableMenuItem(HMENU h, UINT id, UINT flags) {
    auto* menu = FindAs<MenuObj>(h, ObjType::Menu);
    if (!menu) return static_cast<UINT>(-1);
    bool reachable = true;
    MenuView::Item* item = FindCommand(menu->view.items, id, &reachable);
    if (!item) return static_cast<UINT>(-1);
    UINT previous = item->grayed ? MF_GRAYED : MF_ENABLED;
    bool grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    // Repeating the current state sends no Notify.
    if (item->grayed != grayed) {
        item->grayed = grayed;
        Notify(menu->window, kMenu);
    }
    return previous;
}
