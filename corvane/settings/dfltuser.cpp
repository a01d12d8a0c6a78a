// DFLTUSER: the "Select User" dialog.  It lists the users of the settings
// file after "NO USER" and hands back the name picked.
#include <cstring>
#include <vector>

#include "common/program.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"

const char* const kNoUser = "NO USER";
std::string Name;
int Sel = 0;
int UserCancelled = 0;

namespace {

// A list that fills the buffer can end in a name cut short, which names no
// user; only a name that is a key of "Users" is offered.
bool IsUser(const char* name) {
    char value[4] = {};
    GetPrivateProfileString("Users", name, "\x01", value, sizeof value, kSettingsFile);
    return value[0] != '\x01';
}

BOOL OpenSelectUser(HWND hDlg) {
    std::vector<char> names(kUserListRoom, '\0');
    GetUserList(names.data(), kUserListRoom);
    names.back() = '\0';
    SendDlgItemMessage(hDlg, IDC_SELECT_LIST, LB_RESETCONTENT, 0, 0);
    SendDlgItemMessage(hDlg, IDC_SELECT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNoUser));
    for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
        const bool last = name + std::strlen(name) + 2 >= names.data() + names.size();
        if (last && !IsUser(name)) break;
        SendDlgItemMessage(hDlg, IDC_SELECT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    return TRUE;
}

// A name longer than Name holds (a hand-edited settings file) is cut to fit.
std::string EntryText(HWND hDlg, int index) {
    const LRESULT length = SendDlgItemMessage(hDlg, IDC_SELECT_LIST, LB_GETTEXTLEN, index, 0);
    if (length < 0) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    SendDlgItemMessage(hDlg, IDC_SELECT_LIST, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return std::string(text.data()).substr(0, kNameRoom - 1);
}

void ListNotified(HWND hDlg, int code) {
    if (code == LBN_SELCHANGE) {
        const LRESULT index = SendDlgItemMessage(hDlg, IDC_SELECT_LIST, LB_GETCURSEL, 0, 0);
        if (index < 0) return;
        Sel = static_cast<int>(index);
        Name = EntryText(hDlg, Sel);
    } else if (code == LBN_DBLCLK) {
        SendMessage(hDlg, WM_COMMAND, IDOK, 0);
    }
}

void SelectUserCommand(HWND hDlg, int id, int code) {
    switch (id) {
    case IDC_SELECT_LIST: ListNotified(hDlg, code); break;
    case IDOK:
        EndDialog(hDlg, 1);
        UserCancelled = 0;
        break;
    case IDCANCEL:
        Name.clear();
        EndDialog(hDlg, 0);
        UserCancelled = 1;
        break;
    default: break;
    }
}

}  // namespace

char* BrowseUser(HWND owner, char* nameBuffer, int* cancelled) {
    // A dialog that could not be made counts as cancelled, so no earlier
    // pick is taken for a new one.
    if (OpenDlg(owner, DEFUSRDLGPROC, IDD_SELECTUSER) < 0) UserCancelled = 1;
    if (!Name.empty() && UserCancelled == 0) {
        const std::size_t n = Name.copy(nameBuffer, kNameRoom - 1);
        nameBuffer[n] = '\0';
    }
    *cancelled = UserCancelled;
    return nameBuffer;
}

BOOL DEFUSRDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return OpenSelectUser(hDlg);
    case WM_COMMAND: SelectUserCommand(hDlg, static_cast<int>(wParam), HIWORD(lParam)); return TRUE;
    default: return FALSE;
    }
}
