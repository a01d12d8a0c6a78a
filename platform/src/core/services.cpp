// Message boxes, the beep and help: services the backend gives.
#include "core/state.h"

using namespace core;

namespace {
// What Escape would answer: the box's "no" or its only button.
int EscapeAnswer(UINT flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}
}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    // Once the session has ended nobody is there to answer.
    if (SessionEnded()) return EscapeAnswer(flags);
    // A box without a caption of its own shows the system's default one.
    return B().MessageBox(owner, text ? text : "", caption ? caption : "Error", flags);
}

void MessageBeep(UINT) { B().Beep(); }

BOOL NotifyDesktop(HWND owner, LPCSTR summary, LPCSTR body) {
    HWND top = owner;
    while (top && GetParent(top)) top = GetParent(top);
    return B().Notify(top, summary ? summary : "", body ? body : "") ? TRUE : FALSE;
}

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, std::uintptr_t data) {
    std::string key = command == HELP_KEY && data ? reinterpret_cast<const char*>(data) : "";
    return B().WinHelp(hwnd, helpFile ? helpFile : "", command, key) ? TRUE : FALSE;
}
