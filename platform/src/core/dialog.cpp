// Dialogs from templates: modeless (CreateDialog) and modal (DialogBox with
// its own loop), the dialog's default handling (Enter, Escape, closing from
// the frame, the first focus) and the functions on a dialog's controls.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/state.h"

namespace core {

namespace {

bool IsPushButton(const Window& w) {
    DWORD type = w.style & BS_TYPEMASK;
    return w.kind == Kind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool FocusCandidate(const Window& w) { return w.visible && w.enabled && CanTakeFocus(w); }

// Closing a dialog is its Cancel command, unless its Cancel button is
// disabled.
void CancelCommand(HWND dialog) {
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return;
    }
    SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(static_cast<WORD>(cancel), BN_CLICKED));
}

int ToPixelsX(int dlu, int base) { return dlu * base / 4; }
int ToPixelsY(int dlu, int base) { return dlu * base / 8; }

void MakeControl(HWND dialog, HINSTANCE instance, const Window& dlg, const DLGITEMTEMPLATE& item) {
    auto c = std::make_unique<Window>();
    std::string cls = Upper(item.className ? item.className : "STATIC");
    c->kind = KindOfClass(cls);
    if (c->kind == Kind::Frame) c->kind = Kind::Static;  // a class this layer does not know shows as text
    c->className = cls;
    c->proc = ProcOfKind(c->kind);
    c->instance = instance;
    c->parent = dialog;
    c->id = item.id;
    c->text = item.text ? item.text : "";
    // Controls of a template are visible children whether or not the
    // template says so, as a resource compiler makes them.
    c->style = (item.style | WS_CHILD | WS_VISIBLE) & ~WS_DISABLED;
    c->visible = true;
    c->enabled = !(item.style & WS_DISABLED);
    if (!c->enabled) c->style |= WS_DISABLED;
    int x = ToPixelsX(item.x, dlg.baseX), y = ToPixelsY(item.y, dlg.baseY);
    c->rect = RECT{x, y, x + ToPixelsX(item.cx, dlg.baseX), y + ToPixelsY(item.cy, dlg.baseY)};
    if (c->kind == Kind::ListBox) c->list = std::make_unique<ListData>();
    if (c->kind == Kind::Static && (item.style & SS_TYPEMASK) == SS_ICON)
        c->staticIcon = LoadIcon(instance, std::atoi(c->text.c_str()));
    HWND h = NewWindow(std::move(c));
    if (h) B().Created(h);
}

HWND MakeDialog(HINSTANCE instance, const DLGTEMPLATE& t, HWND parent, DLGPROC proc, bool modal) {
    auto w = std::make_unique<Window>();
    bool child = !modal && (t.style & WS_CHILD) && W(parent);
    w->kind = Kind::Dialog;
    w->className = "DIALOG";
    w->proc = DialogWndProc;
    w->dlgProc = proc;
    w->instance = instance;
    w->text = t.caption ? t.caption : "";
    w->style = t.style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
    if (!child) w->style &= ~WS_CHILD;
    w->modal = modal;
    w->fontFace = t.fontFace ? t.fontFace : "";
    w->pointSize = t.fontFace ? t.pointSize : 0;
    B().DialogBaseUnits(w->fontFace, w->pointSize, &w->baseX, &w->baseY);
    if (w->baseX <= 0) w->baseX = 1;
    if (w->baseY <= 0) w->baseY = 1;
    if (child) w->parent = parent;
    else w->owner = parent ? TopLevelOf(parent) : 0;
    // The template gives the client area; the frame goes around it.
    int l, tp, r, b;
    NonClient(*w, &l, &tp, &r, &b);
    POINT origin{0, 0};
    if (!child && W(w->owner)) origin = ClientOrigin(*W(w->owner));
    int x = origin.x + ToPixelsX(t.x, w->baseX), y = origin.y + ToPixelsY(t.y, w->baseY);
    w->rect = RECT{x - l, y - tp, x + ToPixelsX(t.cx, w->baseX) + r, y + ToPixelsY(t.cy, w->baseY) + b};
    Window* raw = w.get();
    HWND h = NewWindow(std::move(w));
    if (!h) return 0;
    B().Created(h);
    for (const DLGITEMTEMPLATE& item : t.items) {
        if (!W(h)) return 0;
        MakeControl(h, instance, *raw, item);
    }
    if (SendMessage(h, WM_INITDIALOG, FirstTabStop(h), 0) && W(h)) {
        // The procedure may have changed which controls can take it.
        if (HWND first = FirstTabStop(h)) SetFocus(first);
    }
    if (!W(h)) return 0;
    if ((t.style & WS_VISIBLE) && !modal) ShowWindow(h, child ? SW_SHOWNA : SW_SHOW);
    return W(h) ? h : 0;
}

HWND DialogOf(HWND h) {
    for (Window* w = W(h); w; w = W(w->parent))
        if (w->kind == Kind::Dialog) return w->hwnd;
    return 0;
}

}  // namespace

// The first enabled, visible tab stop; when the template marks none, the
// first control that can take the focus.
HWND FirstTabStop(HWND dialog) {
    Window* d = W(dialog);
    if (!d) return 0;
    HWND fallback = 0;
    for (HWND c : d->children) {
        Window* w = W(c);
        if (!w || !FocusCandidate(*w)) continue;
        if (w->style & WS_TABSTOP) return c;
        if (!fallback) fallback = c;
    }
    return fallback;
}

LRESULT DialogWndProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = W(h);
    if (!w) return 0;
    BOOL handled = w->dlgProc ? w->dlgProc(h, msg, wParam, lParam) : FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        return handled;
    case WM_CLOSE:
        if (!handled && W(h)) CancelCommand(h);
        return 0;
    default:
        // WM_CTLCOLOR's result is the brush the procedure returned.
        if (handled) return handled;
        return W(h) ? DefWindowProc(h, msg, wParam, lParam) : 0;
    }
}

// Enter and Escape in a modal dialog, as its loop handles them: Enter
// presses the focused push button, else the default push button, else sends
// IDOK; a disabled button beeps instead.  Escape is the Cancel command.
void DialogKey(HWND target, int key) {
    State& s = S();
    HWND dialog = DialogOf(target);
    if (!dialog || std::find(s.modal.begin(), s.modal.end(), dialog) == s.modal.end()) return;
    if (key == 27) {
        CancelCommand(dialog);
        return;
    }
    if (key != 13) return;
    Window* focus = W(s.focus);
    if (focus && focus->parent == dialog && IsPushButton(*focus)) {
        if (focus->enabled) Notification(*focus, BN_CLICKED);
        return;
    }
    for (HWND c : W(dialog)->children) {
        Window* b = W(c);
        if (b && b->kind == Kind::Button && (b->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            if (b->enabled && b->visible) Notification(*b, BN_CLICKED);
            else MessageBeep(0);
            return;
        }
    }
    HWND ok = GetDlgItem(dialog, IDOK);
    if (ok && !IsWindowEnabled(ok)) {
        MessageBeep(0);
        return;
    }
    SendMessage(dialog, WM_COMMAND, IDOK, MAKELPARAM(static_cast<WORD>(ok), BN_CLICKED));
}

}  // namespace core

using namespace core;

HWND CreateDialog(HINSTANCE instance, ResId res, HWND parent, DLGPROC proc) {
    const DLGTEMPLATE* t = FindDialogResource(instance, res);
    return t ? MakeDialog(instance, *t, parent, proc, false) : 0;
}

int DialogBox(HINSTANCE instance, ResId res, HWND owner, DLGPROC proc) {
    const DLGTEMPLATE* t = FindDialogResource(instance, res);
    if (!t || SessionEnded()) return -1;
    State& s = S();
    HWND ownerTop = owner ? TopLevelOf(owner) : 0;
    HWND focusBefore = s.focus;
    HWND h = MakeDialog(instance, *t, ownerTop, proc, true);
    if (!h) return -1;
    W(h)->focusBefore = focusBefore;
    s.modal.push_back(h);
    bool ownerWasEnabled = ownerTop && IsWindowEnabled(ownerTop);
    if (ownerWasEnabled) EnableWindow(ownerTop, FALSE);
    if (W(h) && !W(h)->ended) ShowWindow(h, SW_SHOWNORMAL);
    if (W(h)) B().ModalStarted(h, ownerTop);
    MSG msg;
    while (W(h) && !W(h)->ended) {
        if (!GetMessage(&msg, 0, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    int result = W(h) ? W(h)->result : 0;
    if (W(h)) B().ModalEnded(h);
    s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), h), s.modal.end());
    if (ownerWasEnabled && W(ownerTop)) EnableWindow(ownerTop, TRUE);
    if (W(h)) ShowWindow(h, SW_HIDE);
    if (IsWindow(focusBefore) && TopLevelOf(focusBefore) == ownerTop) SetFocus(focusBefore);
    DestroyWindow(h);
    return result;
}

BOOL EndDialog(HWND h, int result) {
    Window* w = W(h);
    if (!w || w->kind != Kind::Dialog) return FALSE;
    w->result = result;
    w->ended = true;
    // A message wakes the dialog's loop should it wait (EndDialog from
    // outside a handler); it goes with the dialog.
    if (w->modal) PostMessage(h, WM_NULL, 0, 0);
    else ShowWindow(h, SW_HIDE);
    return TRUE;
}

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(DLGPROC) {}

HWND GetDlgItem(HWND dialog, int id) {
    Window* d = W(dialog);
    if (!d) return 0;
    for (HWND c : d->children) {
        Window* w = W(c);
        if (w && w->id == id) return c;
    }
    return 0;
}

int GetDlgCtrlID(HWND h) {
    Window* w = W(h);
    return w && w->parent ? w->id : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int max) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (buffer && max > 0) buffer[0] = '\0';
        return 0;
    }
    return GetWindowText(c, buffer, max);
}

// Blanks may stand around the number; anything else, or a number out of
// range, is no number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND c = GetDlgItem(dialog, id);
    Window* w = W(c);
    if (!w) return 0;
    const std::string& t = w->text;
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    if (isSigned && i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    std::uint64_t value = 0;
    std::size_t digits = 0;
    const std::uint64_t limit = isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(t[i] - '0');
        if (value > limit) return 0;
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (digits == 0 || i != t.size()) return 0;
    if (translated) *translated = TRUE;
    if (negative) return static_cast<UINT>(-static_cast<std::int64_t>(value));
    return static_cast<UINT>(value);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}
