// Module lookup over the dynamic loader: a module already loaded (such as
// the file-selection library the program is linked against) gets a small
// handle that also serves as its instance for its resources.
#include <dlfcn.h>

#include <map>

#include "core/state.h"

namespace core {

namespace {
std::map<void*, HMODULE>& Loaded() {
    static std::map<void*, HMODULE> loaded;
    return loaded;
}
}  // namespace

ModuleObj::~ModuleObj() {
    if (dl) dlclose(dl);
}

}  // namespace core

using namespace core;

HMODULE GetModuleHandle(LPCSTR name) {
    void* dl = name ? dlopen(name, RTLD_LAZY | RTLD_NOLOAD) : dlopen(nullptr, RTLD_LAZY);
    if (!dl) return 0;
    auto& loaded = Loaded();
    auto it = loaded.find(dl);
    if (it != loaded.end() && FindAs<ModuleObj>(it->second, ObjType::Module)) {
        dlclose(dl);  // the module object holds its reference already
        return it->second;
    }
    auto m = std::make_unique<ModuleObj>();
    m->dl = dl;
    m->name = name ? name : "";
    HMODULE h = NewHandle(std::move(m));
    if (!h) return 0;
    loaded[dl] = h;
    return h;
}

// Exports are found by their name, else by its upper-case form (the old
// exports were upper-case).
FARPROC GetProcAddress(HMODULE h, LPCSTR name) {
    auto* m = FindAs<ModuleObj>(h, ObjType::Module);
    if (!m || !name) return nullptr;
    void* sym = dlsym(m->dl, name);
    if (!sym) sym = dlsym(m->dl, Upper(name).c_str());
    return reinterpret_cast<FARPROC>(sym);
}
