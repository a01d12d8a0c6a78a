// Dialog templates of outgoing mail: 10 (compose) and 13 (include).
#include "outgoing/outgoing.h"
#include "resources/resources.h"

namespace {

constexpr DWORD kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// A static control takes no focus, so Alt with its marked letter moves to the next control in the
// template. Each label therefore has to stay directly before its field.
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
// ES_AUTOHSCROLL lets a long address list or path run past the visible width of the box.
constexpr DWORD kField = kChild | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;

// Template order is also the tab order, and the letters marked with "&" are all different; a new
// control needs a free one. The line for the files has SS_NOPREFIX, so that an "&" in its text is
// shown and not taken as a marker. Send carries IDOK, but no button here has the default style.
const DLGTEMPLATE Compose = {
    kModal, 13, 37, 185, 110, "Mail / Reply Message", nullptr, 0,
    {
        {"STATIC", "&To:", -1, kLabel, 5, 4, 12, 11},
        {"EDIT", "", IDC_MAIL_TO, kField, 55, 2, 125, 12},
        {"STATIC", "C&arbon copy:", -1, kLabel, 5, 19, 43, 10},
        {"EDIT", "", IDC_MAIL_CC, kField, 55, 17, 125, 12},
        {"STATIC", "&Blind cc:", -1, kLabel, 5, 35, 31, 11},
        {"EDIT", "", IDC_MAIL_BCC, kField, 55, 32, 125, 12},
        {"STATIC", "S&ubject:", -1, kLabel, 5, 50, 35, 12},
        {"EDIT", "", IDC_MAIL_SUBJECT, kField, 55, 47, 125, 12},
        {"STATIC", "Files:", -1, kLabel, 5, 65, 35, 10},
        {"STATIC", "", IDC_MAIL_FILES, kChild | SS_LEFT | SS_NOPREFIX, 55, 65, 125, 10},
        {"BUTTON", "Reply to a&ll", IDC_MAIL_ALL, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 55, 78, 125, 10},
        {"BUTTON", "&Edit", IDC_MAIL_EDIT, kButton, 5, 92, 32, 15},
        {"BUTTON", "&Include...", IDC_MAIL_INCLUDE, kButton, 41, 92, 32, 15},
        {"BUTTON", "Attac&h...", IDC_MAIL_ATTACH, kButton, 77, 92, 32, 15},
        {"BUTTON", "&Send", IDOK, kButton, 113, 92, 32, 15},
        {"BUTTON", "&Cancel", IDCANCEL, kButton, 149, 92, 31, 15},
    },
};

// The labels have numbers of their own here, not -1, so code can address them one by one. Send is
// IDOK, as in Compose.
const DLGTEMPLATE Include = {
    kModal, 33, 49, 175, 62, "Include message", nullptr, 0,
    {
        {"STATIC", "&File:", IDC_INC_FILELABEL, kLabel, 6, 6, 14, 9},
        {"EDIT", "", IDC_INC_FILE, kField, 45, 4, 124, 12},
        {"STATIC", "or", IDC_INC_OR, kLabel, 6, 16, 25, 9},
        {"STATIC", "&Message:", IDC_INC_MSGLABEL, kLabel, 6, 26, 32, 8},
        {"EDIT", "", IDC_INC_MSG, kField, 45, 24, 124, 12},
        {"BUTTON", "&Edit", IDC_INC_EDIT, kButton, 6, 43, 40, 15},
        {"BUTTON", "&Send", IDOK, kButton, 67, 43, 40, 15},
        {"BUTTON", "&Cancel", IDCANCEL, kButton, 128, 43, 40, 15},
    },
};

}  // namespace

// The numbers given here are the ones by which the dialogs are asked for, 10 and 13.
void RegisterOutgoingResources(HINSTANCE instance) {
    RegisterDialogResource(instance, IDD_COMPOSE, &Compose);
    RegisterDialogResource(instance, IDD_INCLUDE, &Include);
}
