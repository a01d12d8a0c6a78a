// ABOUT: the About box.  Its rows replace the texts of the template's
// controls 100 to 107 when it opens.
#include "shell/globals.h"

namespace {

constexpr int kAboutRowRoom = 40;  // a row's characters, terminator included
constexpr int kFirstRowId = 100;
constexpr int kRows = 8;

// Rows 1 and 3 have no control of their own in the box.
const char AboutText[kRows][kAboutRowRoom] = {
    "Corvane V1.01",
    "A small mail client for Linux",
    "The Corvane project, 2026",
    "",
    "Your mail stays in your own files.",
    "Keep copies of the mail you value.",
    "Corvane comes with no warranty.",
    "See the Help menu for more.",
};

void InitAbout(HWND hDlg) {
    for (int id = kFirstRowId; id < kFirstRowId + kRows; ++id) SetDlgItemText(hDlg, id, AboutText[id - kFirstRowId]);
}

}  // namespace

BOOL ABOUTDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: InitAbout(hDlg); return TRUE;
    case WM_COMMAND:
        // Only OK closes the box; Escape does not.
        if (wParam == IDOK) EndDialog(hDlg, 1);
        return TRUE;
    default: return FALSE;
    }
}
