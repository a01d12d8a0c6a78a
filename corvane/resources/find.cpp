// The Find dialog's template.
#include "resources/resources.h"
#include "shell/find.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// An auto check box flips itself on a click and leaves its neighbours alone, unlike an auto radio
// button. The styles therefore do not keep the three places exclusive; the code behind the dialog
// has to clear the other two.
constexpr DWORD kCheckBox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;

// The three places to look act as one choice: the dialog keeps exactly one
// of them checked.
const DLGTEMPLATE FindBox = {
    DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 40, 30, 262, 82, "Find", nullptr, 0,
    {
        {"STATIC", "Fi&nd what:", -1, kChild | SS_LEFT | WS_GROUP, 5, 7, 40, 9},
        {"EDIT", "", IDC_FIND_TEXT, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 48, 5, 150, 12},
        {"BUTTON", "Look in", -1, kChild | BS_GROUPBOX, 5, 21, 120, 46},
        {"BUTTON", "&Sender", IDC_FIND_SENDER, kCheckBox, 12, 32, 100, 10},
        {"BUTTON", "S&ubject", IDC_FIND_SUBJECT, kCheckBox, 12, 43, 100, 10},
        {"BUTTON", "&Whole message", IDC_FIND_MESSAGE, kCheckBox, 12, 54, 100, 10},
        {"BUTTON", "Match &case", IDC_FIND_CASE, kCheckBox, 133, 32, 65, 10},
        {"STATIC", "", IDC_FIND_STATUS, kChild | SS_LEFT | SS_NOPREFIX, 5, 70, 193, 9},
        {"BUTTON", "&Find Next", IDC_FIND_NEXT, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 205, 5, 52, 14},
        {"BUTTON", "Select &All", IDC_FIND_ALL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 205, 22, 52, 14},
        {"BUTTON", "Cancel", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 205, 39, 52, 14},
    },
};

}  // namespace

// The template is private to this file, so this call is the one way it gets out. What is handed
// over is the address of an object that lasts as long as the program.
void RegisterFindResources(HINSTANCE instance) { RegisterDialogResource(instance, IDD_FIND, &FindBox); }
