// The include dialog: quoted messages of the mailbox, or a file, at the
// start of the message being composed.
#include <string>

#include "common/program.h"
#include "mailbox/mailbox.h"
#include "outgoing/mail.h"
#include "outgoing/outgoing.h"
#include "resources/resources.h"
#include "settings/inifile.h"

namespace {

HWND IncludeOwner = 0;
char IncludeMode = 'm';
int IncludeEdited = 0;
FILEPOS IncludeLength = 0;
int IncludeResult = 0;
std::string IncludeFile;  // the edit file made by this dialog's Edit

constexpr const char* QuotePrefix = ">";

BOOL InitInclude(HWND dialog) {
    IncludeEdited = 0;
    IncludeLength = 0;
    IncludeFile.clear();
    if (IncludeMode == 'r') {
        SetDlgItemText(dialog, IDC_INC_MSG, std::to_string((nSel.empty() ? 0 : nSel[0]) + 1).c_str());
        EnableControl(dialog, IDC_INC_FILELABEL, false);
        EnableControl(dialog, IDC_INC_FILE, false);
    } else {
        EnableControl(dialog, IDC_INC_EDIT, false);
    }
    return TRUE;
}

// Either field may be used, never both: the one holding text disables the
// other and its label.
void FieldRule(HWND dialog, int field, int otherField, int otherLabel) {
    const bool text = FieldHasText(dialog, field);
    if (IncludeEdited == 0) {
        EnableControl(dialog, IDC_INC_EDIT, text);
        EnableControl(dialog, IDOK, false);
    } else if (!text) {
        EnableControl(dialog, IDC_INC_EDIT, false);
        EnableControl(dialog, IDOK, false);
        IncludeEdited = 0;
        IncludeFile.clear();
    }
    EnableControl(dialog, otherField, !text);
    EnableControl(dialog, otherLabel, !text);
}

void EditCommand(HWND dialog) {
    IncludeEdited = 1;
    if (CurrentUser.Editor.empty()) {
        MessageBox(dialog, "Internal Editor not implemented", "Sorry!", MB_ICONEXCLAMATION);
        return;
    }
    const bool messages = FieldHasText(dialog, IDC_INC_MSG);
    // whole: a cut path would name another file
    const std::string text = WholeFieldText(dialog, messages ? IDC_INC_MSG : IDC_INC_FILE);
    const bool made = CreateHeaderFile(IncludeOwner, EditFile, text.c_str(), messages ? 1 : 0, QuotePrefix, IncludeMode) != nullptr;
    // A message to quote is gone (the user has been told): nothing to edit.
    if (!made && MessageGone) {
        IncludeEdited = 0;
        return;
    }
    IncludeFile = EditFile;
    if (made) AddComposeAttachments(dialog, IncludeFile);
    IncludeLength = GetFileLength(IncludeFile);
    if (StartEditor(IncludeFile) < 32) Warn(dialog, "Could not start the editor program.");
    EnableControl(dialog, IDOK, true);
    EnableControl(dialog, IDC_INC_EDIT, false);
}

void SendCommand(HWND dialog) {
    // Enter can issue the command while Send is disabled: nothing is ready.
    if (!IsWindowEnabled(GetDlgItem(dialog, IDOK)) || IncludeFile.empty()) return;
    EditFile = IncludeFile;
    // A refused or failed sending leaves both dialogs open.
    if (!SendMailMessage(IncludeLength, IncludeMode == 'f' ? 'm' : IncludeMode)) return;
    IncludeResult = 1;
    EndDialog(dialog, 1);
}

void IncludeCommand(HWND dialog, int id) {
    switch (id) {
    case IDC_INC_FILE:
        FieldRule(dialog, IDC_INC_FILE, IDC_INC_MSG, IDC_INC_MSGLABEL);
        break;
    case IDC_INC_MSG:
        FieldRule(dialog, IDC_INC_MSG, IDC_INC_FILE, IDC_INC_FILELABEL);
        break;
    case IDC_INC_EDIT:
        EditCommand(dialog);
        break;
    case IDOK:
        SendCommand(dialog);
        break;
    case IDCANCEL:
        IncludeResult = 0;
        EndDialog(dialog, 0);
        break;
    default:
        break;
    }
}

}  // namespace

int IncludeMsg(HWND owner, char mode) {
    IncludeMode = mode;
    IncludeOwner = owner;
    IncludeResult = 0;
    OpenDlg(owner, INCDLGPROC, IDD_INCLUDE);
    return IncludeResult;
}

BOOL INCDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitInclude(dialog);
    case WM_COMMAND:
        IncludeCommand(dialog, static_cast<int>(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}
