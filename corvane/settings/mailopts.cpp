// MAILOPTS: the "Mailbox options" dialog, for the three file settings that do
// not fit on the user options dialog.  It edits the record it is given; the
// settings file is written when the user options dialog saves.
#include "common/program.h"
#include "filsel.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"

int LastEd = 0;

namespace {

UserRecord* Options = nullptr;  // the record being edited, set by GetMailOptions
FileInfoBlock MailFileInfo;     // kept between openings

// These files usually have no extension, or any: list every file.
constexpr const char* kEveryFile = "*";

BOOL OpenMailOptions(HWND hDlg) {
    SetDlgItemText(hDlg, IDC_OPTS_MAILREAD, Options->MailRead.c_str());
    SetDlgItemText(hDlg, IDC_OPTS_MAILSENT, Options->MailSent.c_str());
    SetDlgItemText(hDlg, IDC_OPTS_SIGNATURE, Options->Signature.c_str());
    for (const int id : {IDC_OPTS_MAILREAD, IDC_OPTS_MAILSENT, IDC_OPTS_SIGNATURE})
        SendDlgItemMessage(hDlg, id, EM_LIMITTEXT, kPathRoom - 1, 0);
    MailFileInfo.Point();
    return TRUE;
}

bool IsFileField(int id) { return id == IDC_OPTS_MAILREAD || id == IDC_OPTS_MAILSENT || id == IDC_OPTS_SIGNATURE; }

void BrowseFile(HWND hDlg) {
    if (IsFileField(LastEd)) {
        MailFileInfo.OpenName = "Select a Mailbox";
        MailFileInfo.DefSpec = kEveryFile;
        if (OPENFILEDLG(hDlg, MailFileInfo.Point()) != 0)
            SetDlgItemText(hDlg, LastEd, MailFileInfo.FileName.c_str());
    }
    SetFocus(GetDlgItem(hDlg, LastEd));
}

void AcceptMailOptions(HWND hDlg) {
    Options->MailRead = FieldText(hDlg, IDC_OPTS_MAILREAD, kPathRoom);
    Options->MailSent = FieldText(hDlg, IDC_OPTS_MAILSENT, kPathRoom);
    Options->Signature = FieldText(hDlg, IDC_OPTS_SIGNATURE, kPathRoom);
    EndDialog(hDlg, 1);
}

void MailOptionsCommand(HWND hDlg, int id) {
    switch (id) {
    case IDC_OPTS_MAILREAD:
    case IDC_OPTS_MAILSENT:
    case IDC_OPTS_SIGNATURE: LastEd = id; break;
    case IDC_OPTS_BROWSE: BrowseFile(hDlg); break;
    case IDOK: AcceptMailOptions(hDlg); break;
    case IDCANCEL: EndDialog(hDlg, 0); break;
    default: break;
    }
}

}  // namespace

int GetMailOptions(HWND owner, UserRecord& record) {
    Options = &record;
    return OpenDlg(owner, MAILOPTSDLGPROC, IDD_MAILOPTS);
}

BOOL MAILOPTSDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return OpenMailOptions(hDlg);
    case WM_COMMAND: MailOptionsCommand(hDlg, static_cast<int>(wParam)); return TRUE;
    default: return FALSE;
    }
}
