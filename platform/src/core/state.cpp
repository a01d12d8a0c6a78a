// The handle table, the backend and what a backend may read of the core.
#include <algorithm>
#include <cctype>

#include "core/state.h"

namespace core {

namespace {
constexpr HANDLE kMaxHandle = 0xFFFF;  // WM_COMMAND packs a handle into 16 bits

std::unique_ptr<Backend>& BackendSlot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}
}  // namespace

void InstallDefaultBackend();  // headless/headless.cpp

// Made when this library is loaded, before the load-time code of any
// library or program that uses it runs.
State g_state;

void InitState() {
    g_state.initialized = true;
    InitStockObjects();
}

void SetBackend(std::unique_ptr<Backend> b) { BackendSlot() = std::move(b); }
Backend* CurrentBackend() { return BackendSlot().get(); }

Backend& B() {
    if (!BackendSlot()) InstallDefaultBackend();
    FlushPending();
    return *BackendSlot();
}

// A fresh layer for the next test: no windows, timers or input.  Modules
// and the resources registered under them belong to loaded code (a library
// registers its own when it is loaded), so they stay, with their handles.
void ResetState() {
    State& s = S();
    std::vector<std::pair<HANDLE, std::unique_ptr<Object>>> modules;
    for (HANDLE h = 0; h < s.objects.size(); ++h)
        if (s.objects[h] && s.objects[h]->type == ObjType::Module) modules.emplace_back(h, std::move(s.objects[h]));
    s = State{};
    s.initialized = true;
    for (auto& [h, obj] : modules) {
        if (s.objects.size() <= h) s.objects.resize(h + 1);
        s.objects[h] = std::move(obj);
        s.nextHandle = std::max<HANDLE>(s.nextHandle, h + 1);
    }
    InitStockObjects();
}

// Handles are reused only after the whole range was handed out once, so a
// stale handle rarely names a new object.
HANDLE NewHandle(std::unique_ptr<Object> obj) {
    State& s = S();
    HANDLE h = 0;
    if (s.nextHandle <= kMaxHandle) {
        h = s.nextHandle++;
    } else if (!s.freeHandles.empty()) {
        h = s.freeHandles.front();
        s.freeHandles.pop_front();
    } else {
        return 0;
    }
    if (s.objects.size() <= h) s.objects.resize(std::max<std::size_t>(h + 1, s.objects.size() * 2));
    s.objects[h] = std::move(obj);
    return h;
}

void FreeHandle(HANDLE h) {
    State& s = S();
    if (h == 0 || h >= s.objects.size() || !s.objects[h]) return;
    s.objects[h].reset();
    s.freeHandles.push_back(h);
}

Object* Find(HANDLE h, ObjType t) {
    State& s = S();
    if (h == 0 || h >= s.objects.size()) return nullptr;
    Object* o = s.objects[h].get();
    return o && o->type == t ? o : nullptr;
}

void FlushPending() {
    State& s = S();
    if (s.appendCount == 0) return;
    HWND list = s.appendList;
    ListChange change{ListChange::Append, s.appendFirst, s.appendCount};
    s.appendList = 0;
    s.appendCount = 0;
    if (BackendSlot() && W(list)) BackendSlot()->ListChanged(list, change);
}

void Notify(HWND h, unsigned changes) {
    if (!W(h)) return;
    B().Changed(h, changes);
}

// Lines appended one after another are told as one run.
void NotifyList(HWND h, const ListChange& change) {
    State& s = S();
    if (change.op == ListChange::Append) {
        if (s.appendCount > 0 && s.appendList == h && s.appendFirst + s.appendCount == change.index) {
            s.appendCount += change.count;
            return;
        }
        FlushPending();
        s.appendList = h;
        s.appendFirst = change.index;
        s.appendCount = change.count;
        return;
    }
    B().ListChanged(h, change);
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string WithoutAmpersands(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// ------------------------------------------------------------ views

bool View(HWND h, WindowView* v) {
    Window* w = W(h);
    if (!w || !v) return false;
    State& s = S();
    v->hwnd = h;
    v->kind = w->kind;
    v->parent = w->parent;
    v->owner = w->owner;
    v->className = w->className;
    v->text = w->text;
    v->style = w->style;
    v->id = w->id;
    v->rect = w->rect;
    v->visible = w->visible;
    v->enabled = w->enabled;
    v->iconic = w->iconic;
    v->zoomed = w->zoomed;
    v->minWidth = w->minWidth;
    v->minHeight = w->minHeight;
    v->focused = s.focus == h;
    v->check = w->check;
    v->menu = w->menu;
    v->font = w->font;
    v->icon = w->icon;
    v->staticIcon = w->staticIcon;
    v->active = s.active == h;
    v->modal = w->modal;
    v->textLimit = w->limit;
    v->selStart = w->selStart;
    v->selEnd = w->selEnd;
    v->fontFace = w->fontFace;
    v->pointSize = w->pointSize;
    return true;
}

std::vector<HWND> Children(HWND h) {
    Window* w = W(h);
    return w ? w->children : std::vector<HWND>{};
}

std::vector<HWND> TopLevels() { return S().topLevels; }

bool InputPending() { return QueueHasWork(); }

}  // namespace core
