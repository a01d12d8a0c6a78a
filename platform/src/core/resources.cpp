// Resource tables registered by the program and the library, found by the
// instance of the module that registered them and a number or a name.
#include <cstring>
#include <map>
#include <tuple>

#include "core/state.h"

namespace core {

namespace {

using Key = std::tuple<HINSTANCE, int, std::string>;  // a number, or -1 and a name

struct IconEntry {
    const char* const* xpm = nullptr;
    HICON handle = 0;  // made on the first LoadIcon
};

struct Tables {
    std::map<std::pair<HINSTANCE, UINT>, LPCSTR> strings;
    std::map<Key, IconEntry> icons;
    std::map<Key, const MENUTEMPLATE*> menus;
    std::map<Key, const DLGTEMPLATE*> dialogs;
};

Tables& T() {
    static Tables tables;
    return tables;
}

// Names are found without regard to case, as on the original system.
Key KeyOf(HINSTANCE instance, const ResId& res) {
    return res.IsNumber() ? Key{instance, res.Number(), std::string()} : Key{instance, -1, Upper(res.Name())};
}

}  // namespace


const DLGTEMPLATE* FindDialogResource(HINSTANCE instance, const ResId& res) {
    auto it = T().dialogs.find(KeyOf(instance, res));
    return it == T().dialogs.end() ? nullptr : it->second;
}

const MENUTEMPLATE* FindMenuResource(HINSTANCE instance, const ResId& res) {
    auto it = T().menus.find(KeyOf(instance, res));
    return it == T().menus.end() ? nullptr : it->second;
}

}  // namespace core

using namespace core;

void RegisterStringResource(HINSTANCE instance, UINT id, LPCSTR text) { T().strings[{instance, id}] = text; }

void RegisterIconResource(HINSTANCE instance, ResId res, const char* const* xpm) {
    IconEntry& e = T().icons[KeyOf(instance, res)];
    e.xpm = xpm;
    if (auto* icon = FindAs<IconObj>(e.handle, ObjType::Icon)) icon->xpm = xpm;
}

void RegisterMenuResource(HINSTANCE instance, ResId res, const MENUTEMPLATE* menu) {
    T().menus[KeyOf(instance, res)] = menu;
}

void RegisterDialogResource(HINSTANCE instance, ResId res, const DLGTEMPLATE* dialog) {
    T().dialogs[KeyOf(instance, res)] = dialog;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    buffer[0] = '\0';
    auto it = T().strings.find({instance, id});
    if (it == T().strings.end() || !it->second) return 0;
    std::size_t n = std::min(std::strlen(it->second), static_cast<std::size_t>(max - 1));
    std::memcpy(buffer, it->second, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

HICON LoadIcon(HINSTANCE instance, ResId res) {
    auto it = T().icons.find(KeyOf(instance, res));
    if (it == T().icons.end() || !it->second.xpm) return 0;
    IconEntry& e = it->second;
    if (!FindAs<IconObj>(e.handle, ObjType::Icon)) {
        auto icon = std::make_unique<IconObj>();
        icon->xpm = e.xpm;
        e.handle = NewHandle(std::move(icon));
    }
    return e.handle;
}
