// Window classes and windows: creation, destruction, the default window
// procedure, showing, geometry, text, enabling, focus and activation.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/state.h"

namespace core {

// Climbs the parent links alone, so an owned dialog is its own top level and does not lead to its
// owner. Gives 0 when the handle, or a parent on the way, names no window.
HWND TopLevelOf(HWND h) {
    Window* w = W(h);
    while (w && w->parent) w = W(w->parent);
    return w ? w->hwnd : 0;
}

// Strict: a window is not its own descendant, which is why InSubtree tests equality itself. Owner
// links are not followed.
bool IsDescendant(HWND ancestor, HWND h) {
    Window* w = W(h);
    while (w && w->parent) {
        if (w->parent == ancestor) return true;
        w = W(w->parent);
    }
    return false;
}

static bool InSubtree(HWND root, HWND h) { return h && (h == root || IsDescendant(root, h)); }

// The widths of the frame on each side, between the outer rectangle and the client area. All four
// pointers are written, so none may be null. A top-level window is measured by the backend even
// without a frame style, and the menu counts for such a window only.
void NonClient(const Window& w, int* l, int* t, int* r, int* b) {
    *l = *t = *r = *b = 0;
    bool framed = (w.style & (WS_CAPTION | WS_DLGFRAME | WS_THICKFRAME)) != 0;
    if (!w.parent || framed) {
        B().FrameMetrics(w.style, !w.parent && w.menu != 0, l, t, r, b);
    } else if (w.style & WS_BORDER) {
        *l = *t = *r = *b = 1;
    }
}

// A child's rect is relative to its parent's client area, so the origins are summed up to the top
// level. A top-level window at (100,50) with a frame of 4 left and 20 above has its origin at
// (104,70); a frameless child at (10,10) in it gets (114,80).
POINT ClientOrigin(const Window& w) {
    int l, t, r, b;
    NonClient(w, &l, &t, &r, &b);
    POINT p{w.rect.left + l, w.rect.top + t};
    if (Window* parent = W(w.parent)) {
        POINT q = ClientOrigin(*parent);
        p.x += q.x;
        p.y += q.y;
    }
    return p;
}

void Activate(HWND h) {
    State& s = S();
    HWND old = s.active;
    // Stored before either Notify, so that a backend that calls View from there sees the old
    // window as inactive and the new one as active.
    s.active = h;
    if (old != h) Notify(old, kActive);
    Notify(h, kActive);
}

// Another window takes over from one that is hidden or goes away: its
// owner when that is shown, else the last shown top-level window.
static void ActivateAnotherThan(HWND h) {
    State& s = S();
    Window* w = W(h);
    HWND next = 0;
    if (w && W(w->owner) && W(w->owner)->visible) next = w->owner;
    // Walked from the newest window to the oldest; the loop is skipped when the owner was already
    // chosen.
    for (auto it = s.topLevels.rbegin(); !next && it != s.topLevels.rend(); ++it) {
        Window* t = W(*it);
        if (*it != h && t && t->visible && !t->destroying) next = *it;
    }
    // Cleared before the call to Activate, which then finds no old window and does not report h a
    // second time.
    s.active = 0;
    Notify(h, kActive);
    if (next) Activate(next);
}

HWND NewWindow(std::unique_ptr<Window> w) {
    // The handle table takes ownership in the next line, so the plain pointer is kept for the
    // rest. If no handle is left the window is already gone, and raw must not be touched.
    Window* raw = w.get();
    HWND h = NewHandle(std::move(w));
    if (!h) return 0;
    raw->hwnd = h;
    if (Window* parent = W(raw->parent)) {
        parent->children.push_back(h);
    } else {
        // A parent that names no window is dropped, so that a window listed in topLevels has
        // parent 0, which the other functions take as the mark of a top-level window.
        raw->parent = 0;
        S().topLevels.push_back(h);
    }
    return h;
}

// The control's handle goes in the low word of lParam and the code in the high word; the handle
// fits because NewHandle gives none above 0xFFFF. The parent's handler runs before this returns
// and may destroy the control, so a caller must look it up again before using it.
LRESULT Notification(Window& control, UINT code) {
    WPARAM id = static_cast<WORD>(control.id);
    return SendMessage(control.parent, WM_COMMAND, id,
                       MAKELPARAM(static_cast<WORD>(control.hwnd), static_cast<WORD>(code)));
}

HWND FirstTopLevelFrame() {
    for (HWND h : S().topLevels) {
        Window* w = W(h);
        if (w && w->kind == Kind::Frame && !w->destroying) return h;
    }
    return 0;
}

}  // namespace core

using namespace core;

// ---------------------------------------------------------- classes

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
    std::string key = Upper(wc->lpszClassName);
    // KindOfClass answers Frame for a name that is not a built-in control, so any other answer
    // means the name is taken.
    if (KindOfClass(key) != Kind::Frame) return 0;  // the built-in control classes
    State& s = S();
    if (s.classes.count(key)) return 0;
    s.classes[key] = WndClass{*wc, wc->lpszClassName};
    // The copied structure still points at the caller's string. It is turned to the entry's own
    // copy, which stays in place because map entries do not move when others are added.
    s.classes[key].wc.lpszClassName = s.classes[key].name.c_str();
    // The count includes the class just added: the first one gives 0xC001, so a success is not
    // mistaken for the 0 of a failure.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

HWND CreateWindow(LPCSTR className, LPCSTR caption, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (!className) return 0;
    std::string key = Upper(className);
    auto w = std::make_unique<Window>();
    Kind kind = KindOfClass(key);
    const WNDCLASS* wc = nullptr;
    if (kind == Kind::Frame) {
        auto it = S().classes.find(key);
        if (it == S().classes.end()) return 0;
        wc = &it->second.wc;
        w->proc = wc->lpfnWndProc;
        w->className = it->second.name;
        w->icon = wc->hIcon;
    } else {
        // A built-in control exists only as a child of a live window.
        if (!(style & WS_CHILD) || !W(parent)) return 0;
        w->proc = ProcOfKind(kind);
        w->className = key;
    }
    w->kind = kind;
    w->instance = instance;
    w->text = caption ? caption : "";
    // These bits mirror the flags visible, iconic and enabled. The window starts hidden and not
    // iconic, and the bits come back together with the flags when it is shown below.
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_DISABLED);
    w->enabled = !(style & WS_DISABLED);
    if (!w->enabled) w->style |= WS_DISABLED;
    w->rect = RECT{x, y, x + width, y + height};
    if (style & WS_CHILD) {
        if (!W(parent)) return 0;
        w->parent = parent;
        // For a child the menu argument carries the control's id instead of a menu.
        w->id = static_cast<int>(menu);
    } else {
        // The owner is raised to a top-level window: given a button as parent, a dialog is owned
        // by the frame the button sits in.
        w->owner = parent ? TopLevelOf(parent) : 0;
        w->menu = menu;
        if (!menu && wc && wc->lpszMenuName) w->menu = LoadMenu(wc->hInstance, wc->lpszMenuName);
    }
    if (kind == Kind::ListBox) w->list = std::make_unique<ListData>();
    // The caption of an icon control is read as the number of the icon: "101" loads icon 101, and
    // text that does not start with a number gives 0.
    if (kind == Kind::Static && (style & SS_TYPEMASK) == SS_ICON)
        w->staticIcon = LoadIcon(instance, std::atoi(w->text.c_str()));
    Window* raw = w.get();
    HWND h = NewWindow(std::move(w));
    if (!h) return 0;
    if (auto* m = FindAs<MenuObj>(raw->menu, ObjType::Menu)) m->window = h;
    // The backend hears of the window before WM_CREATE is sent, so children made by that handler
    // are reported after their parent.
    B().Created(h);
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(h);
        return 0;
    }
    // The WM_CREATE handler may have destroyed the window; raw is valid only while the handle
    // still finds it.
    if ((style & WS_VISIBLE) && W(h)) {
        if (style & WS_CHILD) {
            raw->visible = true;
            raw->style |= WS_VISIBLE;
            Notify(h, kVisible);
        } else {
            ShowWindow(h, (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
        }
    }
    // Showing the window can run program code too, so the handle is checked once more before it is
    // given out.
    return W(h) ? h : 0;
}

static void Unlink(Window& w) {
    State& s = S();
    if (Window* parent = W(w.parent)) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), w.hwnd), c.end());
    } else {
        s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), w.hwnd), s.topLevels.end());
    }
}

// Takes the window down in steps, with program code running in between. The handle stays valid
// until FreeHandle at the end, so handlers can still read the window and its text.
BOOL DestroyWindow(HWND h) {
    Window* w = W(h);
    // The mark stops a handler that calls DestroyWindow again for the same window from starting a
    // second round.
    if (!w || w->destroying) return FALSE;
    State& s = S();
    w->destroying = true;
    if (w->modal && !w->ended) {
        w->ended = true;  // its loop ends; a message wakes it should it wait
        PostMessage(0, WM_NULL, 0, 0);
    }
    if (InSubtree(h, s.focus)) SetFocus(0);
    if (s.active == h) ActivateAnotherThan(h);
    // Owned windows go first, as they cannot outlive their owner.
    std::vector<HWND> owned;
    // Gathered first, because each destruction removes an entry from topLevels and would upset a
    // loop over it.
    for (HWND t : s.topLevels)
        if (W(t) && W(t)->owner == h) owned.push_back(t);
    for (HWND t : owned) DestroyWindow(t);
    // Sent before the children go, so the handler can still read its controls.
    SendMessage(h, WM_DESTROY, 0, 0);
    w = W(h);
    if (!w) return TRUE;
    // A copy, since Unlink takes each child out of the parent's own list.
    std::vector<HWND> children = w->children;
    for (HWND c : children) DestroyWindow(c);
    w = W(h);
    if (!w) return TRUE;
    // Timers and queued messages go before the handle is freed; a later window given the same
    // number would otherwise receive them.
    KillTimersOf(h);
    PurgeMessagesOf(h);
    if (!w->parent && w->menu) FreeMenu(w->menu);
    if (s.focus == h) s.focus = 0;
    // Activation may have come back since the check above: an active owned window hands it to its
    // visible owner, which is this one.
    if (s.active == h) s.active = 0;
    // Told while the handle still finds the window. B() also flushes appended list lines first,
    // and FlushPending drops those whose list is no longer in the table.
    B().Destroyed(h);
    Unlink(*w);
    FreeHandle(h);
    return TRUE;
}

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = W(h);
    if (!w) return 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command: 0xF063 is handled as 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(h, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); break;
        case SC_MAXIMIZE: ShowWindow(h, SW_SHOWMAXIMIZED); break;
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    // Agrees to the end of the session; EndSession takes FALSE as a refusal when it may ask.
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        Notify(h, kText);
        return TRUE;
    case WM_GETTEXT: {
        // wParam is the buffer's size with the terminator. Zero must leave here, as wParam - 1
        // below would wrap round; a size of 5 copies at most 4 characters.
        if (wParam == 0 || !lParam) return 0;
        std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
        w->font = static_cast<HFONT>(wParam);
        Notify(h, kFont);
        return 0;
    case WM_GETFONT:
        return w->font;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    default:
        return 0;
    }
}

// A window in the middle of DestroyWindow counts as gone here, although W still finds it.
BOOL IsWindow(HWND h) { return W(h) && !W(h)->destroying ? TRUE : FALSE; }

// Works out the wanted state from the command, applies only what differs, and tells the backend
// once. The result is whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND h, int cmd) {
    State& s = S();
    // This handle names an OtherCopy object, which W does not find, so it is tested first. The
    // test of h keeps 0 from matching when there is no other copy.
    if (h && h == s.otherCopyWindow) return B().AskFirstCopyToShow(s.programName) ? TRUE : FALSE;
    Window* w = W(h);
    if (!w) return FALSE;
    bool wasVisible = w->visible;
    bool visible = true, iconic = w->iconic, zoomed = w->zoomed, activate = false;
    switch (cmd) {
    // Iconic and zoomed are left as they are, so a window shown again with SW_SHOW comes back in
    // the same state.
    case SW_HIDE: visible = false; break;
    case SW_SHOWNORMAL: iconic = false, zoomed = false, activate = true; break;
    case SW_RESTORE:
        // From the icon back to what it was; else from maximized to normal.
        if (!iconic) zoomed = false;
        // A maximized window that was minimized comes back maximized, as zoomed is kept; a second
        // SW_RESTORE then makes it normal.
        iconic = false, activate = true;
        break;
    case SW_SHOWMAXIMIZED: iconic = false, zoomed = true, activate = true; break;
    case SW_SHOWMINIMIZED: iconic = true; activate = true; break;
    case SW_SHOWNOACTIVATE: iconic = false; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: iconic = true; break;
    case SW_SHOWNA: break;
    default: activate = true; break;  // SW_SHOW
    }
    bool topLevel = w->parent == 0;
    // Children have no icon or maximized state and are not activated, whatever the command says.
    if (!topLevel) iconic = false, zoomed = false, activate = false;
    unsigned changes = 0;
    if (visible != w->visible) {
        w->visible = visible;
        w->style = visible ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
        changes |= kVisible;
    }
    if (iconic != w->iconic) {
        w->iconic = iconic;
        w->style = iconic ? (w->style | WS_MINIMIZE) : (w->style & ~WS_MINIMIZE);
        changes |= kIconic;
    }
    if (zoomed != w->zoomed) {
        w->zoomed = zoomed;
        w->style = zoomed ? (w->style | WS_MAXIMIZE) : (w->style & ~WS_MAXIMIZE);
        changes |= kIconic;
    }
    // A minimized window that is shown again paints its icon anew.
    if (w->iconic && visible) w->iconPaintPending = true;
    if (changes) Notify(h, changes);
    if (topLevel) {
        // Hiding the active window passes activation on; hiding another one leaves it alone.
        if (!visible && s.active == h) ActivateAnotherThan(h);
        else if (activate) Activate(h);
    }
    return wasVisible ? TRUE : FALSE;
}

// Each window up the parent chain must be visible too. Owners do not count, and a broken chain
// answers FALSE.
BOOL IsWindowVisible(HWND h) {
    for (Window* w = W(h); w; w = W(w->parent)) {
        if (!w->visible) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

BOOL IsIconic(HWND h) {
    Window* w = W(h);
    return w && w->iconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND h) {
    Window* w = W(h);
    return w && w->zoomed ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND h) {
    State& s = S();
    if (h && h == s.otherCopyWindow) return B().AskFirstCopyToShow(s.programName) ? TRUE : FALSE;
    Window* w = W(h);
    if (!w) return FALSE;
    if (!w->parent) Activate(h);
    return TRUE;
}

// A window hears of its new place and size as the original system tells
// it: WM_MOVE with its client area's corner, WM_SIZE with its client size.
static void TellPlaced(HWND h, const RECT& before, bool zoomedBefore) {
    Window* w = W(h);
    if (!w) return;
    const RECT now = w->rect;
    if (now.left != before.left || now.top != before.top) {
        int l, t, r, b;
        NonClient(*w, &l, &t, &r, &b);
        // Each coordinate is cut to 16 bits: -8 travels as 65528 and must be read back as a signed
        // value.
        SendMessage(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(now.left + l), static_cast<WORD>(now.top + t)));
    }
    // The WM_MOVE handler may have destroyed the window.
    w = W(h);
    if (!w) return;
    // Compares sizes, not corners: going from 10..110 to 20..120 keeps the width of 100 and sends
    // no WM_SIZE. A change of the maximized state counts even at the same size.
    const bool sized = now.right - now.left != before.right - before.left ||
                       now.bottom - now.top != before.bottom - before.top || w->zoomed != zoomedBefore;
    if (!sized) return;
    RECT client;
    GetClientRect(h, &client);
    const UINT type = w->iconic ? SIZE_MINIMIZED : w->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessage(h, WM_SIZE, type, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint) {
    Window* w = W(h);
    if (!w) return FALSE;
    const RECT before = w->rect;
    w->rect = RECT{x, y, x + width, y + height};
    // The size the program first gives a sizable frame is what its layout
    // was made for: the user may make it larger, not smaller.
    if (!w->parent && (w->style & WS_THICKFRAME) && w->minWidth == 0 && width > 0 && height > 0) {
        // Kept from the first such move only: after 640 by 480, a later move to 800 by 600 leaves
        // the minimum at 640 by 480. The size given to CreateWindow does not count.
        w->minWidth = width;
        w->minHeight = height;
    }
    Notify(h, kGeometry | (repaint ? kPaint : 0u));
    // The backend was told above, before the program's handlers run. The maximized state is not
    // changed by a move, so the current one is passed as the earlier one.
    TellPlaced(h, before, w->zoomed);
    return TRUE;
}

// The display placed the window already: the core follows, and tells no
// backend of it again.
void core::UserPlaced(HWND h, const RECT& rect, bool zoomed) {
    Window* w = W(h);
    if (!w || w->parent) return;
    const RECT before = w->rect;
    // Saved before it is overwritten, so that TellPlaced can see a change between maximized and
    // normal.
    const bool zoomedBefore = w->zoomed;
    w->rect = rect;
    w->zoomed = zoomed;
    TellPlaced(h, before, zoomedBefore);
}

// The window is painted now: the backend is handed what changed, so that a
// window shown before a long step (indexing a large mailbox) shows at once.
void UpdateWindow(HWND h) {
    Window* w = W(h);
    if (!w) return;
    if (w->iconic && w->iconPaintPending) PaintIconic(h);
    B().Yield();
}

void InvalidateRect(HWND h, const RECT*, BOOL) {
    Window* w = W(h);
    if (!w) return;
    // Remembered until the icon is painted, which UpdateWindow does at once if it is called. The
    // rectangle is not used: the whole window is repainted.
    if (w->iconic) w->iconPaintPending = true;
    Notify(h, kPaint);
}

BOOL SetWindowText(HWND h, LPCSTR text) {
    if (!W(h)) return FALSE;
    // Goes through the window's procedure, so a program or control can handle the text itself, and
    // the answer is that procedure's. Null becomes an empty text.
    return SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND h, LPSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    Window* w = W(h);
    if (!w) {
        buffer[0] = '\0';
        return 0;
    }
    // Leaves room for the terminator: "Inbox" with max 4 gives "Inb" and returns 3. The stored
    // text is read directly, without a WM_GETTEXT.
    std::size_t n = std::min<std::size_t>(w->text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND h) {
    Window* w = W(h);
    return w ? static_cast<int>(w->text.size()) : 0;
}

void GetWindowRect(HWND h, RECT* r) {
    Window* w = W(h);
    if (!r) return;
    if (!w) {
        *r = RECT{};
        return;
    }
    *r = w->rect;
    if (Window* parent = W(w->parent)) {
        // A child's rect is stored relative to its parent's client area and is moved to screen
        // coordinates here.
        POINT o = ClientOrigin(*parent);
        r->left += o.x, r->right += o.x;
        r->top += o.y, r->bottom += o.y;
    }
}

BOOL ScreenToClient(HWND h, POINT* p) {
    Window* w = W(h);
    if (!w || !p) return FALSE;
    const POINT o = ClientOrigin(*w);
    p->x -= o.x, p->y -= o.y;
    return TRUE;
}

void GetClientRect(HWND h, RECT* r) {
    Window* w = W(h);
    if (!r) return;
    *r = RECT{};
    if (!w) return;
    int l, t, rr, b;
    NonClient(*w, &l, &t, &rr, &b);
    // The client area starts at (0,0), so right and bottom are its width and height. A window
    // smaller than its frame gives 0: a width of 6 with 4 on each side would be -2.
    r->right = std::max(0, w->rect.right - w->rect.left - l - rr);
    r->bottom = std::max(0, w->rect.bottom - w->rect.top - t - b);
}

HWND GetParent(HWND h) {
    Window* w = W(h);
    if (!w) return 0;
    // A top-level window answers with its owner, so a climb by GetParent passes from a dialog to
    // the window that owns it, unlike TopLevelOf.
    return w->parent ? w->parent : w->owner;
}

BOOL EnableWindow(HWND h, BOOL enable) {
    Window* w = W(h);
    if (!w) return FALSE;
    bool wasDisabled = !w->enabled;
    bool on = enable != FALSE;
    // No message is sent when nothing changes. The result tells whether the window was disabled
    // before, not whether the call succeeded.
    if (w->enabled == on) return wasDisabled ? TRUE : FALSE;
    // A window that is disabled loses the focus it holds.
    if (!on && InSubtree(h, S().focus)) SetFocus(0);
    // SetFocus sends messages, and a handler may have destroyed the window.
    w = W(h);
    if (!w) return FALSE;
    w->enabled = on;
    w->style = on ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    Notify(h, kEnabled);
    SendMessage(h, WM_ENABLE, on ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND h) {
    Window* w = W(h);
    return w && w->enabled ? TRUE : FALSE;
}

// The old window hears of it first, then the new one.
HWND SetFocus(HWND h) {
    State& s = S();
    HWND old = s.focus;
    if (h && !W(h)) return 0;
    if (h == old) return old;
    // Stored before the messages go out, so GetFocus already gives the new window inside the
    // WM_KILLFOCUS handler.
    s.focus = h;
    if (W(old)) {
        Notify(old, kFocus);
        SendMessage(old, WM_KILLFOCUS, h, 0);
    }
    // The old window's handler may have moved the focus elsewhere or destroyed h; the new window
    // is told only if it still holds the focus.
    if (h && s.focus == h && W(h)) {
        Notify(h, kFocus);
        HWND top = TopLevelOf(h);
        // Focus brings its top-level window to activation, except one that is being destroyed.
        if (top != s.active && W(top) && !W(top)->destroying) Activate(top);
        SendMessage(h, WM_SETFOCUS, old, 0);
    }
    return old;
}

HWND GetFocus() { return S().focus; }
HWND GetActiveWindow() { return S().active; }

int GetSystemMetrics(int index) {
    int width = 0, height = 0;
    B().ScreenSize(&width, &height);
    // Only the two screen sizes are answered; another index gives 0.
    return index == SM_CXSCREEN ? width : index == SM_CYSCREEN ? height : 0;
}

HMENU GetMenu(HWND h) {
    Window* w = W(h);
    return w && !w->parent ? w->menu : 0;
}
