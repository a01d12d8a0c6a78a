// The shell's state and the small routines shared by the dialogs.
#include "shell/globals.h"

#include <vector>

HINSTANCE hInst = 0;
HWND hWndMain = 0;
HWND hWndList = 0;
char SetUpData[kClassNameRoom] = {};
POINT ListPoint;
int nLW = 0;
int nLH = 0;
int ViewHeader = 0;
int ReadQueue = 0;
std::vector<int> nSel;
int nbSel = 0;
int NewMailIcon = 0;
FileInfoBlock MainFileInfo;

void EnableControl(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

// Only the length is asked, so a field of blanks counts as text.
bool FieldHasText(HWND dialog, int id) { return SendDlgItemMessage(dialog, id, WM_GETTEXTLENGTH, 0, 0) > 0; }

std::string FieldText(HWND dialog, int id, int room) {
    // Zero-filled, so a call that writes nothing gives an empty string; room must be at least 1
    // for back() below.
    std::vector<char> buffer(static_cast<std::size_t>(room), '\0');
    GetDlgItemText(dialog, id, buffer.data(), room);
    buffer.back() = '\0';
    return buffer.data();
}

void Warn(HWND owner, const char* text) { MessageBox(owner, text, nullptr, MB_ICONEXCLAMATION); }

void Yield(HWND window) {
    MSG msg;
    // The peek is made for its side effect: PM_NOREMOVE leaves a found message queued, so msg is
    // ignored.
    PeekMessage(&msg, window, 0, 0, PM_NOREMOVE);
}
