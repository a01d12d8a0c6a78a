// The main window: its procedure, the menu commands, the close protocol,
// the new-mail check, the read queue and the small shared routines.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "outgoing/mail.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"
#include "shell/find.h"
#include "shell/globals.h"

namespace {

constexpr int kDateShown = 11;  // ctime's weekday, month, day and a blank

void OpenMailbox(HWND hwnd) {
    *MainFileInfo.info.lpszOpenName = "Open New Mailbox";
    *MainFileInfo.info.lpszDefSpec = "*.";
    if (OPENFILEDLG(hwnd, &MainFileInfo.info) == 0) return;
    OpenMailboxPath(hwnd, MainFileInfo.info.lpszFileName->substr(0, kPathRoom - 1));
}

void ChangeUser(HWND hwnd) {
    constexpr int kNameBuffer = 32;  // BrowseUser wants at least 22 bytes
    char name[kNameBuffer] = {};
    CurrentUser.UserName.copy(name, kUserNameRoom - 1);
    int cancelled = 0;
    BrowseUser(hwnd, name, &cancelled);
    name[kUserNameRoom - 1] = '\0';  // a user name has at most 19 characters
    // The default user is written also after Cancel, so the user now
    // current is loaded next time; for another user only once the old
    // mailbox is committed, so that a commit cut short is met again at
    // the next start, the old mailbox's.
    const bool another = !cancelled && CurrentUser.UserName != name && name[0] != '\0';
    if (!another) SetDefaultUser(name);
    if (cancelled) return;
    if (CurrentUser.UserName == name) {
        if (MessageBox(hwnd, "Same user, reload mailbox anyway ?", "Reload Confirmation",
                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
            InitMbox(hwnd, CurrentUser.Mailbox, 1);
        return;
    }
    if (name[0] == '\0') return;
    if ((MsgRead() != 0 || MsgDeleted() != 0) &&
        MessageBox(hwnd, "Save changes to old mailbox", "Save Previous Mailbox",
                   MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
        InitMbox(hwnd, CurrentUser.Mailbox, 1);
        if (!MarksDropped) DeleteMessages(hwnd);
    }
    SetDefaultUser(name);
    CurrentUser.UserName = name;
    GetUserOptions(CurrentUser);
    SetStatusBar();
    InitMbox(hwnd, CurrentUser.Mailbox, 0);
}

void HelpOnKey(HWND hwnd, const char* key) {
    WinHelp(hwnd, kHelpFile, HELP_KEY, reinterpret_cast<std::uintptr_t>(key));
}

void GrayMenuItems(HMENU menu) {
    for (const int id : {IDM_ALIASCREATE, IDM_ALIASDELETE, IDM_ALIASSAVE, IDM_ALIASVIEW})
        EnableMenuItem(menu, id, MF_GRAYED);
}

// The close question, asked when there are marks to save: Yes commits
// them, No drops them and the temporary files.  False when the user stays.
bool AskToLeave(HWND hwnd) {
    if (!MailboxModified()) return true;
    switch (MessageBox(hwnd, "Do you want to save modifications to mailbox", "CORVANE",
                       MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        return false;
    case IDNO:
        RemoveTEMP();
        return true;
    default:
        SaveMailboxChanges(hwnd);
        return true;
    }
}

// Returns TRUE when the command is refused.
BOOL SystemCommand(HWND hwnd, UINT command) {
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        NewMailIcon = 0;
        return FALSE;
    case SC_CLOSE:
        if (!AskToLeave(hwnd)) return TRUE;
        PostQuitMessage(0);
        return FALSE;
    default:
        return FALSE;
    }
}

// The session is ending (the desktop's session manager, or SIGTERM and
// SIGHUP, which allow no question).
bool Leaving = false;
bool LeaveAnswered = false;

BOOL QueryEndSession(HWND hwnd, LPARAM flags) {
    if ((flags & ENDSESSION_CRITICAL) != 0) return TRUE;
    // What an open dialog holds (a message being written) is the user's to
    // finish or cancel first.
    if (!IsWindowEnabled(hWndMain)) {
        MessageBox(hwnd, "Finish or cancel the open dialog before the session ends.", "CORVANE",
                   MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!AskToLeave(hwnd)) return FALSE;
    LeaveAnswered = true;
    return TRUE;
}

// Nothing is committed that the user was not asked about; the temporary
// files stay (a message being written among them).
void EndSession(LPARAM) {
    Leaving = true;
    if (!LeaveAnswered && MailboxModified())
        std::fprintf(stderr, "corvane: ending at once; the marks were not committed to %s\n",
                     CurrentUser.Mailbox.c_str());
    PostQuitMessage(0);
}

void PaintMainIcon(HWND hwnd) {
    const HICON icon = LoadIcon(hInst, NewMailIcon ? IDI_NEWMAIL : IDI_MAILBOX);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    DrawIcon(ps.hdc, 0, 0, icon);
    EndPaint(hwnd, &ps);
}

// The lines of the running read queue that the pager was started on: only
// they are marked read.
std::vector<int> QueueShown;

void EndQueue() {
    ReadQueue = 0;
    if (ViewHeader == 0 && !QueueShown.empty()) PostMessage(hWndMain, WM_MARKREAD, 0, 0);
}

void ShowNextQueued(HWND hwnd) {
    if (ReadQueue <= 0) return;
    const int queued = std::min(nbSel, ReadQueueSize);
    const int entry = queued - ReadQueue;
    if (entry == 0) QueueShown.clear();  // a new start
    if (entry < 0 || entry >= queued) {  // the table shrank under the queue
        EndQueue();
        return;
    }
    const int i = nSel[entry];
    // A message that was not shown (the user has been told why) stays
    // unread, and so do those after it: the queue ends there.
    if (ReadMessage(hwnd, i) == 0) {
        EndQueue();
        return;
    }
    QueueShown.push_back(i);
    --ReadQueue;
    if (ReadQueue != 0)
        PostMessage(hWndMain, WM_SHOWNEXT, 0, 0);  // through the queue, so each pager can start
    else
        EndQueue();
}

void MarkSelectionRead() {
    HideList();
    for (const int index : QueueShown) MarkPanelLine(index, MarkOp::Shown);
    ShowList();
    ShowReadCount();
}

}  // namespace

LRESULT TOPWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        return InitMainWindow(hwnd);
    case WM_DESTROY:
        WinHelp(hwnd, kHelpFile, HELP_QUIT, 0);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) LayOutPanel(LOWORD(lParam), HIWORD(lParam));
        NotePlacement(hwnd);
        return 0;
    case WM_MOVE:
        NotePlacement(hwnd);
        return 0;
    case WM_PAINTICON:
        PaintMainIcon(hwnd);
        return 0;
    case WM_COMMAND:
        MenuCommand(hwnd, static_cast<int>(wParam));
        FocusList();
        return 0;
    case WM_SYSCOMMAND:
        if (SystemCommand(hwnd, static_cast<UINT>(wParam))) return 0;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_TIMER:
        if (wParam == kRelistTimer) RelistForWidth();
        else CheckNewMail(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return QueryEndSession(hwnd, lParam);
    case WM_ENDSESSION:
        if (wParam != 0) EndSession(lParam);
        return 0;
    case WM_ENABLE:
        // The last dialog ended: a check it held back runs once the step
        // that opened the dialog is over.
        if (wParam != 0) PostMessage(hWndMain, WM_CHECKAGAIN, 0, 0);
        return 0;
    case WM_CHECKAGAIN:
        RunPendingCheck();
        return 0;
    case WM_INITMENU:
        GrayMenuItems(static_cast<HMENU>(wParam));
        return 0;
    case WM_SHOWNEXT:
        ShowNextQueued(hwnd);
        return 0;
    case WM_MARKREAD:
        MarkSelectionRead();
        return 0;
    case WM_TAKEREQUEST:
        TakeStartRequest(hwnd);
        return 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != kRequestTag) return FALSE;
        TakeRequest(hwnd, std::string(static_cast<const char*>(data->lpData), data->cbData));
        return TRUE;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void OpenMailboxPath(HWND hwnd, const std::string& path) {
    if (MailboxModified() &&
        MessageBox(hwnd, "Save changes to previous mailbox?", "Save Mailbox", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        InitMbox(hwnd, CurrentUser.Mailbox, 1);
        if (!MarksDropped) DeleteMessages(hwnd);
    }
    CurrentUser.Mailbox = path;
    InitMbox(hwnd, CurrentUser.Mailbox, 0);
    SetStatusBar();
}

void MenuCommand(HWND hwnd, int command) {
    switch (command) {
    case IDM_OPEN:
        OpenMailbox(hwnd);
        break;
    case IDM_SYSTEM:
        EditSystem(hwnd);
        break;
    case IDM_EXIT:
        SendMessage(hWndMain, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case IDM_USEREDIT:
        OpenDlg(hwnd, USERDLGPROC, IDD_USER);
        break;
    case IDM_CHANGEUSER:
        ChangeUser(hwnd);
        break;
    case IDM_HELPINDEX:
        WinHelp(hwnd, kHelpFile, HELP_INDEX, 0);
        break;
    case IDM_HELPMAIL:
        HelpOnKey(hwnd, "Mailing a message");
        break;
    case IDM_HELPREPLY:
        HelpOnKey(hwnd, "Replying to a message");
        break;
    case IDM_HELPFORWARD:
        HelpOnKey(hwnd, "Forwarding a message");
        break;
    case IDM_HELPCONFIG:
        HelpOnKey(hwnd, "System options");
        break;
    case IDM_FIND:
        FindCommand(hwnd);
        break;
    case IDM_FINDNEXT:
        FindNextCommand(hwnd);
        break;
    case IDM_ABOUT:
        OpenDlg(hwnd, ABOUTDLGPROC, IDD_ABOUT);
        break;
    default:  // User Delete and the aliases have no behaviour
        break;
    }
}

// Read marks change the mailbox whether or not the user keeps a read-mail
// file: read mail that stays is marked read in it.
bool MailboxModified() { return MsgDeleted() != 0 || MsgRead() != 0; }

void SaveMailboxChanges(HWND hwnd) {
    const std::string& mailbox = CurrentUser.Mailbox;
    // Take in what arrived since the last indexing, so the commit keeps it.
    // A mailbox changed otherwise has been indexed anew: no mark is left.
    if (GetFileLength(ExpandHome(mailbox)) != CurrentMailboxLength) {
        InitMbox(hwnd, mailbox, 1);
        if (MarksDropped) return;
    }
    // An emptied mailbox stays, an empty file: delivery agents need it.
    DeleteMessages(hwnd);
}

// A user in another program hears of new mail through the desktop: who
// sent the newest and what about.  Told once for what arrived, not again
// at every tick that asks about the same mail.
static void AnnounceNewMail(FILEPOS length) {
    static FILEPOS announced = -1;
    if (length == announced) return;
    const auto arrival = NewestArrival(CurrentMailbox(), CurrentMailboxLength);
    if (!arrival) return;  // shorter, or changed otherwise: no new mail to tell of
    const std::string summary = arrival->sender.empty() ? "New mail" : "New mail from " + arrival->sender;
    std::string body = arrival->subject.empty() ? "(no subject)" : arrival->subject;
    if (arrival->count > 1) body += "\n" + std::to_string(arrival->count) + " new messages";
    NotifyDesktop(hWndMain, summary.c_str(), body.c_str());
    announced = length;
}

namespace {
// A check found the mailbox changed other than by growing while a dialog
// was open: it runs again once the dialog has ended.
bool CheckPending = false;
}  // namespace

void CheckNewMail(HWND hwnd) {
    const std::string& mailbox = CurrentUser.Mailbox;
    CheckPending = false;
    if (Leaving) return;  // a full load would remove what the program leaves behind
    const FILEPOS length = GetFileLength(ExpandHome(mailbox));
    if (length == CurrentMailboxLength) return;
    // A dialog of the program disables the main window.  A full load would
    // take the dialog's message and its files from under it: while one is
    // open, the check only appends what arrived, and anything else waits.
    const bool dialogOpen = !IsWindowEnabled(hWndMain);
    if (dialogOpen && !MailboxOnlyGrew(ExpandHome(mailbox))) {
        CheckPending = true;
        return;
    }
    MessageBeep(0);
    if (IsIconic(hWndMain)) {
        NewMailIcon = 1;
        ShowWindow(hWndMain, SW_SHOWNA);
    }
    AnnounceNewMail(length);
    if (PromptBeforeReload &&
        MessageBox(hwnd, "New messages arrived\nRescan mailbox", "New Mail", MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    if (InitMbox(hwnd, mailbox, dialogOpen ? kRefreshGrown : 1) == kNotGrown) CheckPending = true;
}

void RunPendingCheck() {
    if (CheckPending && IsWindowEnabled(hWndMain)) CheckNewMail(hWndMain);
}

void SetStatusBar() {
    SetDlgItemText(hWndList, IDC_USERNAME, CurrentUser.UserName.c_str());
    SetDlgItemText(hWndList, IDC_MAILBOX, CurrentUser.Mailbox.c_str());
    const std::time_t now = std::time(nullptr);
    const std::string date = std::string(std::ctime(&now)).substr(0, kDateShown);
    SetDlgItemText(hWndList, IDC_DATE, date.c_str());
}

void RemoveTEMP(bool keepHandedOver) {
    int kept = 0;
    for (int n = 1; n < Sequence; ++n) {
        const std::string name = TempName(n);
        if (keepHandedOver && IsKeptTempFile(name)) {
            kept = n;
            continue;
        }
        if (!name.empty()) std::remove(name.c_str());
        // a forwarded message's own copy has the number's name in ".eml"
        if (name.size() > 4) std::remove((name.substr(0, name.size() - 4) + ".eml").c_str());
        Yield(0);
    }
    // Numbering goes on after a file that is kept, so that no new file takes its name.
    Sequence = kept + 1;
    if (!keepHandedOver) ForgetKeptTempFiles();
}
