// USER: the "User Options" dialog.  It edits NewUser, a copy of the current
// user, saves it to the settings file and, when the name or the mailbox
// changed, switches the program to that user or mailbox.

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <cstring>

#include "common/program.h"
#include "filsel.h"
#include "mailbox/mailbox.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"

int LastEdit = 0;

namespace {

FileInfoBlock UserFileInfo;  // kept between openings: Browse starts where it left off

// On this platform a program has no ".exe" and a mailbox usually has no
// extension either, so these fields browse every file.
constexpr const char* kEveryFile = "*";

void LimitField(HWND hDlg, int id, int room) { SendDlgItemMessage(hDlg, id, EM_LIMITTEXT, room - 1, 0); }

bool IsNoUser(const std::string& name) { return name.empty() || strcasecmp(name.c_str(), "No User") == 0; }


bool Ask(HWND hDlg, const std::string& text, const char* caption) {
    return MessageBox(hDlg, text.c_str(), caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// What the system knows of the user who runs the program: the login name,
// the real name of the password file (up to the first comma), the mailbox
// that $MAIL names or the system spool holds.
void FillFromSystem(UserRecord& user) {
    const passwd* pw = getpwuid(getuid());
    std::string login = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : Environment("LOGNAME");
    if (login.empty()) login = Environment("USER");
    if (login.size() < static_cast<std::size_t>(kUserNameRoom)) user.UserName = login;
    if (pw != nullptr && pw->pw_gecos != nullptr) {
        std::string real = pw->pw_gecos;
        real = real.substr(0, real.find(','));
        user.RealName = real.substr(0, kRealNameRoom - 1);
    }
    std::string mailbox = Environment("MAIL");
    struct stat st {};
    if (mailbox.empty() && !login.empty() && stat(("/var/mail/" + login).c_str(), &st) == 0)
        mailbox = "/var/mail/" + login;
    if (!mailbox.empty()) user.Mailbox = mailbox;
}

// A user made from the demo keeps none of its files: they live in the
// build directory, which a clean removes with the mail moved there.
void LeaveDemoFiles(UserRecord& user) {
    const std::string demo = DemoDirectory();
    if (demo.empty()) return;
    for (std::string* path : {&user.Mailbox, &user.MailRead, &user.MailSent, &user.Signature})
        if (path->compare(0, demo.size() + 1, demo + "/") == 0) path->clear();
}

// The mailbox must be there to be read: a missing one is made empty (0600)
// when the user agrees, else the save is refused.  False when refused.
bool MailboxThere(HWND hDlg, const std::string& typed) {
    if (typed.empty()) return true;
    const std::string path = ExpandHome(typed);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return true;
        Warn(hDlg, (path + "\nis not a mailbox file.").c_str());
        return false;
    }
    if (errno != ENOENT ||
        !Ask(hDlg, "The mailbox " + path + " does not exist.\nCreate it as an empty mailbox?", "User Options"))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Warn(hDlg, ("Could not create the mailbox " + path + ":\n" + std::strerror(errno)).c_str());
        return false;
    }
    ::close(fd);
    return true;
}

BOOL OpenUserOptions(HWND hDlg) {
    LimitField(hDlg, IDC_USER_NAME, kUserNameRoom);
    LimitField(hDlg, IDC_USER_MAILBOX, kPathRoom);
    LimitField(hDlg, IDC_USER_PAGER, kPathRoom);
    LimitField(hDlg, IDC_USER_EDITOR, kPathRoom);
    LimitField(hDlg, IDC_USER_REALNAME, kRealNameRoom);
    LimitField(hDlg, IDC_USER_ADDRESS, kAddressRoom);
    NewUser = CurrentUser;
    // Nothing is written until Save.
    if (OnDemoProfile()) {
        LeaveDemoFiles(NewUser);
        FillFromSystem(NewUser);
    } else if (NoUserYet()) {
        FillFromSystem(NewUser);
    }
    SetDlgItemText(hDlg, IDC_USER_NAME, NewUser.UserName.c_str());
    SetDlgItemText(hDlg, IDC_USER_MAILBOX, NewUser.Mailbox.c_str());
    SetDlgItemText(hDlg, IDC_USER_PAGER, NewUser.Pager.c_str());
    SetDlgItemText(hDlg, IDC_USER_EDITOR, NewUser.Editor.c_str());
    SetDlgItemText(hDlg, IDC_USER_REALNAME, NewUser.RealName.c_str());
    SetDlgItemText(hDlg, IDC_USER_ADDRESS, NewUser.Address.c_str());
    CheckDlgButton(hDlg, IDC_USER_QUOTE, NewUser.QuoteReplies ? 1 : 0);
    UserFileInfo.Point();
    return TRUE;
}

void BrowseField(HWND hDlg) {
    const char* title = nullptr;
    switch (LastEdit) {
    case IDC_USER_MAILBOX: title = "Open New Mailbox"; break;
    case IDC_USER_PAGER: title = "Select a Pager"; break;
    case IDC_USER_EDITOR: title = "Select an Editor"; break;
    default: break;
    }
    if (title != nullptr) {
        UserFileInfo.OpenName = title;
        UserFileInfo.DefSpec = kEveryFile;
        if (OPENFILEDLG(hDlg, UserFileInfo.Point()) != 0) {
            const std::string& picked = UserFileInfo.FileName;
            SetDlgItemText(hDlg, LastEdit, (LastEdit == IDC_USER_MAILBOX ? picked : ProgramWord(picked)).c_str());
        }
    }
    SetFocus(GetDlgItem(hDlg, LastEdit));
}

void ReadFields(HWND hDlg) {
    NewUser.UserName = FieldText(hDlg, IDC_USER_NAME, kUserNameRoom);
    NewUser.Mailbox = FieldText(hDlg, IDC_USER_MAILBOX, kPathRoom);
    NewUser.Pager = FieldText(hDlg, IDC_USER_PAGER, kPathRoom);
    NewUser.Editor = FieldText(hDlg, IDC_USER_EDITOR, kPathRoom);
    NewUser.RealName = FieldText(hDlg, IDC_USER_REALNAME, kRealNameRoom);
    NewUser.QuoteReplies = IsDlgButtonChecked(hDlg, IDC_USER_QUOTE) != 0;
    const std::string address = FieldText(hDlg, IDC_USER_ADDRESS, kAddressRoom);
    const std::size_t first = address.find_first_not_of(" \t");
    NewUser.Address = first == std::string::npos ? std::string() : address.substr(first, address.find_last_not_of(" \t") + 1 - first);
}

// The address offered when the field is entered empty: the login name at
// the domain of the system settings (else the machine's, else this host).
std::string OfferedAddress() {
    const passwd* pw = getpwuid(getuid());
    std::string login = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : Environment("LOGNAME");
    std::string domain = !Domain.empty() ? Domain : Machine;
    if (domain.empty()) std::getline(std::ifstream("/etc/mailname"), domain);
    if (login.empty() || domain.empty()) return {};
    return login + "@" + domain;
}

// An address the mailer can take as the sender: one at sign with text on
// both sides, no blanks, brackets or quotes around it.
bool PlainAddress(const std::string& address) {
    const std::size_t at = address.find('@');
    return at != std::string::npos && at > 0 && at + 1 < address.size() && address.find('@', at + 1) == std::string::npos &&
           address.find_first_of(" \t<>\"(),;:[]\\") == std::string::npos;
}

void AddressFieldRule(HWND hDlg, int code) {
    EnableControl(hDlg, IDC_USER_BROWSE, false);
    LastEdit = IDC_USER_ADDRESS;
    if (code != EN_SETFOCUS || FieldHasText(hDlg, IDC_USER_ADDRESS)) return;
    const std::string offer = OfferedAddress();
    if (offer.empty()) return;
    SetDlgItemText(hDlg, IDC_USER_ADDRESS, offer.c_str());
    SendDlgItemMessage(hDlg, IDC_USER_ADDRESS, EM_SETSEL, 0, -1);
}


// The program around the dialog; none while the dialog runs alone.
SettingsHost Host = {[] { return false; }, [](HWND) {}, [](HWND) {}, [] {}};

// Before the open mailbox is left: commit its marks when the user wants to.
void SaveQuestion(HWND hDlg) {
    if (!Host.marksPending() || !Ask(hDlg, "Save changes to previous mailbox?", "Save Mailbox")) return;
    Host.commitOpenMailbox(hDlg);
}

void SaveAnotherUser(HWND hDlg, bool first) {
    // The first user of all is the default one: there is no other to keep.
    if (!first && !Ask(hDlg, "Do you want to make (" + NewUser.UserName + ")\nthe new default user?", "Change User")) return;
    SaveQuestion(hDlg);
    SetDefaultUser(NewUser.UserName);
    CurrentUser = NewUser;
    Host.showUser();
    Host.loadUserMailbox(hDlg);
}

void SaveSameUser(HWND hDlg) {
    bool load = false;
    if (NewUser.Mailbox != CurrentUser.Mailbox) {
        load = Ask(hDlg, "Mailbox has been changed\nfor current user\nLoad new mailbox", "Change");
        if (load) SaveQuestion(hDlg);
    }
    // Not loaded: the old path stays in use, so that the index keeps
    // describing the file the path names; the settings file has the new one.
    const std::string mailboxInUse = load ? NewUser.Mailbox : CurrentUser.Mailbox;
    CurrentUser = NewUser;
    CurrentUser.Mailbox = mailboxInUse;
    if (load) Host.loadUserMailbox(hDlg);
    Host.showUser();
}

// A name that cannot name a section of its own is refused: blanks at its
// ends are lost by readers of the file, and the file's own sections (and
// the name that means no user) would mix the user's keys with the program's.
const char* RefusedName(const std::string& name) {
    if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t')
        return "A user name cannot begin or end with a blank.";
    for (const char* reserved : {"Users", "Corvane", "No User"})
        if (strcasecmp(name.c_str(), reserved) == 0)
            return "This name is used by the settings file itself.\nPlease choose another user name.";
    return nullptr;
}

void SaveUser(HWND hDlg) {
    ReadFields(hDlg);
    // Save is disabled while the name is empty; Enter must not get past that.
    if (NewUser.UserName.empty()) return;
    if (const char* refusal = RefusedName(NewUser.UserName); refusal != nullptr) {
        Warn(hDlg, refusal);
        SetFocus(GetDlgItem(hDlg, IDC_USER_NAME));
        return;
    }
    if (!NewUser.Address.empty() && !PlainAddress(NewUser.Address)) {
        Warn(hDlg, ("\"" + NewUser.Address + "\" is not an e-mail address.\nPlease write it as name@example.org.").c_str());
        SetFocus(GetDlgItem(hDlg, IDC_USER_ADDRESS));
        return;
    }
    if (!MailboxThere(hDlg, NewUser.Mailbox)) {
        SetFocus(GetDlgItem(hDlg, IDC_USER_MAILBOX));
        return;
    }
    const bool first = !OnDemoProfile() && NoUserYet();
    LeaveDemoProfile(true);
    SetUserOptions(NewUser);
    if (NewUser.UserName != CurrentUser.UserName)
        SaveAnotherUser(hDlg, first);
    else
        SaveSameUser(hDlg);
    EndDialog(hDlg, 1);
}

void UserCommand(HWND hDlg, int id, int code) {
    switch (id) {
    case IDC_USER_ADDRESS: AddressFieldRule(hDlg, code); break;
    case IDC_USER_NAME:
        LastEdit = id;
        EnableControl(hDlg, IDC_USER_BROWSE, false);
        EnableControl(hDlg, IDC_USER_SAVE, FieldHasText(hDlg, IDC_USER_NAME));
        break;
    case IDC_USER_REALNAME:
        EnableControl(hDlg, IDC_USER_BROWSE, false);
        LastEdit = id;
        break;
    case IDC_USER_MAILBOX:
    case IDC_USER_PAGER:
    case IDC_USER_EDITOR:
        EnableControl(hDlg, IDC_USER_BROWSE, true);
        LastEdit = id;
        break;
    case IDC_USER_BROWSE: BrowseField(hDlg); break;
    case IDC_USER_MORE:
        EnableControl(hDlg, IDC_USER_BROWSE, false);
        GetMailOptions(hDlg, NewUser);
        SetFocus(GetDlgItem(hDlg, LastEdit));
        break;
    case IDC_USER_SAVE: SaveUser(hDlg); break;
    case IDCANCEL: EndDialog(hDlg, 0); break;
    default: break;
    }
}

}  // namespace

bool NoUserYet() {
    char list[kUserListRoom] = {};
    GetUserList(list, sizeof list);
    return IsNoUser(CurrentUser.UserName) && list[0] == '\0';
}

void SetSettingsHost(const SettingsHost& host) { Host = host; }

std::string ProgramWord(const std::string& path) {
    if (path.find_first_of(" \t\"") == std::string::npos) return path;
    std::string word = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\') word += '\\';
        word += c;
    }
    return word + "\"";
}

BOOL USERDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return OpenUserOptions(hDlg);
    case WM_COMMAND: UserCommand(hDlg, static_cast<int>(wParam), HIWORD(lParam)); return TRUE;
    default: return FALSE;
    }
}
