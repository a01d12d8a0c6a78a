// The built-in controls but the list box: edits, buttons and statics, with
// the notifications the program relies on.
#include <algorithm>

#include "core/state.h"

namespace core {

Kind KindOfClass(const std::string& upper) {
    if (upper == "BUTTON") return Kind::Button;
    if (upper == "EDIT") return Kind::Edit;
    if (upper == "STATIC") return Kind::Static;
    if (upper == "LISTBOX") return Kind::ListBox;
    return Kind::Frame;
}

WNDPROC ProcOfKind(Kind kind) {
    switch (kind) {
    case Kind::Button: return ButtonProc;
    case Kind::Edit: return EditProc;
    case Kind::Static: return StaticProc;
    case Kind::ListBox: return ListBoxProc;
    case Kind::Dialog: return DialogWndProc;
    case Kind::Frame: return DefWindowProc;
    }
    return DefWindowProc;
}

bool CanTakeFocus(const Window& w) {
    switch (w.kind) {
    case Kind::Static: return false;
    case Kind::Button: return (w.style & BS_TYPEMASK) != BS_GROUPBOX;
    default: return true;
    }
}

namespace {

bool IsCheckBox(const Window& w) {
    DWORD type = w.style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

// The length of the longest start of `text` within `limit` bytes that does
// not end inside a UTF-8 sequence.
std::size_t CutAt(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = W(h);
    if (!w) return 0;
    switch (msg) {
    case WM_SETTEXT:
        // The limit is the user's: the program may set any text.
        w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        w->selStart = w->selEnd = 0;
        Notify(h, kText);
        Notification(*w, EN_CHANGE);
        return TRUE;
    case EM_LIMITTEXT:
        w->limit = static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF));
        Notify(h, kStyle);
        return 0;
    case EM_SETSEL: {
        // Both the old packing (wParam 0, start and end in lParam's words)
        // and the later one (start in wParam, end in lParam) are taken.
        long start, end;
        if (wParam == 0 && lParam > 0xFFFF) {
            start = LOWORD(static_cast<std::uintptr_t>(lParam));
            end = HIWORD(static_cast<std::uintptr_t>(lParam));
            if (end == 0xFFFF) end = -1;
        } else {
            start = static_cast<long>(static_cast<std::intptr_t>(wParam));
            end = static_cast<long>(lParam);
        }
        long len = static_cast<long>(w->text.size());
        if (start < 0) start = 0;
        start = std::min(start, len);
        if (end < 0 || end > len) end = len;
        w->selStart = static_cast<int>(std::min(start, end));
        w->selEnd = static_cast<int>(std::max(start, end));
        Notify(h, kSelection);
        return TRUE;
    }
    case WM_SETFOCUS:
        Notification(*w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Notification(*w, EN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProc(h, msg, wParam, lParam);
    }
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = W(h);
    if (!w) return 0;
    switch (msg) {
    case BM_GETCHECK:
        return w->check;
    case BM_SETCHECK:
        if (IsCheckBox(*w) && w->check != wParam) {
            w->check = static_cast<UINT>(wParam);
            Notify(h, kCheck);
        }
        return 0;
    default:
        return DefWindowProc(h, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(h, msg, wParam, lParam); }

// A click moves the focus to the button first (so an edit that had it
// reports losing it before the click), then an automatic check box turns
// over, then the parent hears BN_CLICKED.
void ButtonUserClick(Window& button) {
    if (button.kind != Kind::Button || (button.style & BS_TYPEMASK) == BS_GROUPBOX) return;
    HWND h = button.hwnd;
    SetFocus(h);
    Window* w = W(h);
    if (!w || !w->enabled) return;  // the focus change disabled it: no click
    if ((w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        w->check = w->check ? 0 : 1;
        Notify(h, kCheck);
    }
    Notification(*w, BN_CLICKED);
}

void EditUserText(Window& edit, const std::string& text) {
    if (edit.kind != Kind::Edit) return;
    HWND h = edit.hwnd;
    SetFocus(h);
    Window* w = W(h);
    if (!w) return;
    std::size_t n = w->limit > 0 ? CutAt(text, static_cast<std::size_t>(w->limit)) : text.size();
    w->text = text.substr(0, n);
    w->selStart = w->selEnd = static_cast<int>(n);
    Notify(h, kText);
    Notification(*w, EN_CHANGE);
}

}  // namespace core
