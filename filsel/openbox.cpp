// The "OPEN_BOX" dialog template.
#include "filsel.h"

namespace {

// Describes the file-open dialog as constant data: its frame, then its controls, with the styles
// common to them gathered in one constant, handed out by reference.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

}  // namespace

const DLGTEMPLATE& OpenBoxTemplate() {
    // Built on the first call and kept to the program's end, so the returned reference stays
    // valid. Order matters: in a Windows dialog the "&" letter of a label moves the focus to the
    // control after it, so a label must stay directly before its field.
    static const DLGTEMPLATE box = {
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        50, 30, 190, 135,
        "Ouvrir",
        "Helv", 8,
        {
            {"STATIC", "File&name:", -1, kChild | SS_LEFT, 5, 5, 44, 12},
            {"EDIT", "", IDC_FILENAME, kChild | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | ES_OEMCONVERT,
             50, 3, 85, 12},
            {"STATIC", "Directory:", -1, kChild | SS_LEFT, 5, 20, 44, 12},
            {"STATIC", "", IDC_PATH, kChild | SS_LEFT | SS_NOPREFIX, 50, 18, 85, 12},
            {"STATIC", "&Files:", -1, kChild | SS_LEFT, 5, 35, 32, 10},
            {"LISTBOX", "", IDC_FILES, kChild | LBS_STANDARD | WS_TABSTOP, 5, 50, 60, 80},
            {"STATIC", "&Directories:", -1, kChild | SS_LEFT, 75, 35, 54, 10},
            {"LISTBOX", "", IDC_DIRS, kChild | LBS_STANDARD | WS_TABSTOP, 75, 50, 60, 80},
            {"BUTTON", "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 145, 3, 40, 15},
            {"BUTTON", "Annuler", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 145, 21, 40, 15},
        },
    };
    return box;
}
