// The modules' window side: the panel's list and fields, the cursor, the
// yield, the message boxes and the file dialog that indexing, the viewing
// copy, Save and Write and the commit reach through their interfaces; and
// the open mailbox as the user options see it.
#include <algorithm>
#include <cstring>
#include <optional>

#include "mailbox/mailbox.h"
#include "mailbox/widths.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

int CounterField(Counter counter) {
    switch (counter) {
    case Counter::Messages: return IDC_MSGCOUNT;
    case Counter::Read: return IDC_READCOUNT;
    case Counter::Deleted: return IDC_DELCOUNT;
    }
    return IDC_MSGCOUNT;
}

// The lines of a million messages are not copied into the panel's list:
// it asks for the few it shows.
void ShownLine(int index, std::string& line) { line = ListedLine(index); }

HWND PanelList() {
    const HWND list = GetDlgItem(hWndList, IDC_LIST);
    SetListLineSource(list, ShownLine);
    return list;
}

// The panel of the main window, its cursor and the yield.
class LayerView : public MboxView {
public:
    void BeginWait() override {
        if (!IsIconic(hWndMain)) wait_.emplace();
        ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_HIDE);
    }
    void ResetList() override {
        pending_ = 0;
        SendMessage(PanelList(), LB_RESETCONTENT, 0, 0);
    }
    int ListLines() override { return Shown() + pending_; }
    // The list shows its lines by ListedLine; those indexing adds are
    // counted until it ends: the list is hidden meanwhile, and lines handed
    // to it one by one would be laid out by the widgets at every yield.
    void AddLine(const char*) override { ++pending_; }
    bool BuildsLines() const override { return true; }
    ~LayerView() override { ShowCount(); }
    // The count of messages changes with every message indexed: the field
    // takes it when the windows are painted, not a million times.
    void SetCounter(Counter counter, const char* text) override {
        if (counter == Counter::Messages) {
            count_ = text;
            countChanged_ = true;
        } else {
            SetDlgItemText(hWndList, CounterField(counter), text);
        }
    }
    // Indexing yields once a line.  Once the window shows, a message may be
    // waiting in the queue (one the yield does not take), and then every
    // yield looks through it: one in so many lines is as good for the
    // display, whose turns the layer spaces out anyway.
    void Yield() override {
        if (++yields_ % kYieldEvery == 0) YieldNow();
    }
    void Yields(long count) override {
        const unsigned long before = yields_;
        yields_ += static_cast<unsigned long>(count);
        if (count > 0 && yields_ / kYieldEvery != before / kYieldEvery) YieldNow();
    }
    void RemoveTemp() override { RemoveTEMP(true); }
    void DropAdded() override { pending_ = 0; }
    void Failed() override {
        AddPending();
        ShowCount();
        SetStatusBar();
        wait_.reset();
    }
    void EndWait() override {
        AddPending();
        ShowCount();
        ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_SHOW);
        wait_.reset();
    }
    void Tell(const char* text) override { told_ = text; }
    const std::string& Told() const { return told_; }

private:
    static int Shown() { return static_cast<int>(SendMessage(PanelList(), LB_GETCOUNT, 0, 0)); }
    void AddPending() {
        if (pending_ > 0) SendMessage(PanelList(), LB_SETCOUNT, Shown() + pending_, 0);
        pending_ = 0;
    }

    void ShowCount() {
        if (countChanged_) SetDlgItemText(hWndList, IDC_MSGCOUNT, count_.c_str());
        countChanged_ = false;
    }
    void YieldNow() {
        ShowCount();
        ::Yield(hWndMain);
    }

    static constexpr unsigned long kYieldEvery = 64;
    std::optional<WaitCursor> wait_;
    int pending_ = 0;
    unsigned long yields_ = 0;
    std::string count_;
    bool countChanged_ = false;
    std::string told_;
};

}  // namespace

WindowHost::WindowHost(HWND owner) : owner_(owner) {}
WindowHost::~WindowHost() = default;
void WindowHost::Yield() { ::Yield(owner_); }
void WindowHost::Warn(const char* text) { ::Warn(owner_, text); }
void WindowHost::BeginWait() { wait_.emplace(); }
void WindowHost::EndWait() { wait_.reset(); }

// Whether mail read before this session moves to the read-mail file with
// the mail read now: the user's MOVEREADBEFORE setting, off by default.
bool WindowHost::MoveReadBefore() {
    if (moveReadBefore_ < 0)
        moveReadBefore_ = GetPrivateProfileInt(CurrentUser.UserName.c_str(), "MOVEREADBEFORE", 0, kSettingsFile) != 0;
    return moveReadBefore_ != 0;
}

MessageMarks WindowHost::Marks(int index) {
    const LineMarks listed = ListedMarks(index);
    MessageMarks marks;
    marks.deleted = listed.IsDeleted();
    marks.read = listed.IsRead();
    marks.replied = listed.read == 'R';
    // Mail read before this session moves too when the user said so; it
    // stays marked as it was otherwise.
    if ((listed.read == kReadBefore || listed.read == kAnsweredBefore) && MoveReadBefore()) marks.read = true;
    return marks;
}

std::vector<int> WindowHost::Selection() {
    return std::vector<int>(nSel.begin(), nSel.begin() + std::clamp(nbSel, 0, static_cast<int>(nSel.size())));
}

bool WindowHost::AskFileName(const char* title, std::string& name) {
    static FileInfoBlock SaveFileInfo;  // Save's and Write's own, kept from one use to the next
    const LPFILEINFO info = SaveFileInfo.Point();
    *info->lpszOpenName = title;
    if (OPENFILEDLG(owner_, info) == 0) return false;
    name = *info->lpszFileName;
    return true;
}

bool WindowHost::Ask(const char* caption, const std::string& text) {
    return MessageBox(owner_, text.c_str(), caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Every opening of a mailbox, a refresh too, passes the door first: a
// commit of it cut short is finished (or safely given up) before the file
// is read.  What indexing has to tell is told once it is over, the list
// shown.
int InitMbox(HWND hwnd, const std::string& mailbox, int refresh) {
    {
        WindowHost host(hwnd != 0 ? hwnd : hWndMain);
        SettleMailbox(host, ExpandHome(mailbox), ExpandHome(CurrentUser.MailRead));
    }
    LayerView view;
    const int result = IndexMailbox(ExpandHome(mailbox), refresh, view);
    // New lines: no line is selected, and the table says so, lest a button
    // act on the messages that now have the old numbers.  A mailbox loaded
    // anew opens at its first unread message, else at the newest.
    if (refresh == 0 || MarksDropped) {
        nbSel = 0;
        nSel.clear();
        const int lines = ListedLines();
        int open = lines - 1;
        for (int i = 0; i < lines; ++i)
            if (ListedMarks(i).read == ' ') {
                open = i;
                break;
            }
        if (open >= 0) SendDlgItemMessage(hWndList, IDC_LIST, LB_SETCARETINDEX, open, 0);
    }
    if (!view.Told().empty()) ::Warn(hwnd != 0 ? hwnd : hWndMain, view.Told().c_str());
    return result;
}

// Every way of not showing the message is told: the read queue marks only
// what the user was shown.
int ReadMessage(HWND hwnd, int index) {
    const WaitCursor wait;
    if (CurrentUser.Pager.empty()) {
        Warn(hwnd, "No pager program is set for this user.");
        return 0;
    }
    WindowHost host(hwnd);
    const std::string copy = MakeViewCopy(host, CurrentMailbox(), index, ViewHeader == 1);
    if (copy.empty()) return 0;
    if (StartUserProgram(CurrentUser.Pager, copy, SW_SHOW) < 32) {
        Warn(hwnd, "Could not start the pager program.");
        return 0;
    }
    return 1;
}

int SaveMessages(HWND hwnd, int mode) {
    WindowHost host(hwnd);
    return SaveSelection(host, CurrentMailbox(), mode);
}

int DeleteMessages(HWND hwnd) {
    WindowHost host(hwnd);
    return CommitMarks(host, CurrentMailbox(), ExpandHome(CurrentUser.MailRead));
}

namespace {

// What arrived since the last indexing is taken in first; a mailbox changed
// otherwise has been indexed anew, and no mark is left to commit.
void CommitOpenMailbox(HWND owner) {
    InitMbox(owner, CurrentUser.Mailbox, 1);
    if (!MarksDropped) DeleteMessages(owner);
}

void LoadUserMailbox(HWND owner) { InitMbox(owner, CurrentUser.Mailbox, 0); }

}  // namespace

void AnswerSettings() { SetSettingsHost({MailboxModified, CommitOpenMailbox, LoadUserMailbox, SetStatusBar}); }
