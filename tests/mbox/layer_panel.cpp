/*
 * Builds the windows that indexing writes to, driven by one call. MakeIndexPanel registers a class
 * and a dialog template, creates the main window, then the panel as its child, leaving the handles
 * in shared globals. The two procedures add no behaviour, so the controls hold just what is sent
 * to them.
 */
#include "layer_panel.h"

#include "shell/globals.h"

namespace {

constexpr int kPanelTemplate = 1;
constexpr const char* kMainClass = "CorvaneIndex";

const DLGTEMPLATE kPanel = {
    WS_CHILD | WS_VISIBLE, 0, 0, 320, 200, "", nullptr, 0,
    {
        {"LISTBOX", "", IDC_LIST, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_EXTENDEDSEL, 4, 4,
         312, 170},
        {"STATIC", "", IDC_MSGCOUNT, WS_CHILD | WS_VISIBLE | SS_LEFT, 4, 180, 70, 10},
        {"STATIC", "", IDC_READCOUNT, WS_CHILD | WS_VISIBLE | SS_LEFT, 80, 180, 70, 10},
        {"STATIC", "", IDC_DELCOUNT, WS_CHILD | WS_VISIBLE | SS_LEFT, 156, 180, 70, 10},
    },
};

BOOL PanelProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

bool MakeIndexPanel(HINSTANCE instance) {
    WNDCLASS wc;
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.lpszClassName = kMainClass;
    RegisterClass(&wc);
    // CreateDialog below finds the template by this number, so registration has to come first.
    RegisterDialogResource(instance, kPanelTemplate, &kPanel);
    hInst = instance;
    hWndMain = CreateWindow(kMainClass, "corvane-index", WS_OVERLAPPEDWINDOW, 0, 0, 660, 440, 0, 0, instance, nullptr);
    if (hWndMain == 0) return false;
    hWndList = CreateDialog(instance, kPanelTemplate, hWndMain, PanelProc);
    // A panel created without its list counts as a failure too.
    return hWndList != 0 && GetDlgItem(hWndList, IDC_LIST) != 0;
}
