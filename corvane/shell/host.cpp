// The mailbox module's window side: the panel's list and fields, the
// cursor, the yield, the message boxes and the file dialog that indexing,
// the viewing copy, Save and Write and the commit reach through their
// interfaces; and the starting of the pager, the editor and the mailer.
#include <algorithm>
#include <optional>

#include "mailbox/mailbox.h"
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

// The panel of the main window, its cursor and the yield.
class LayerView : public MboxView {
public:
    void BeginWait() override {
        if (!IsIconic(hWndMain)) wait_.emplace();
        ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_HIDE);
    }
    void ResetList() override { SendDlgItemMessage(hWndList, IDC_LIST, LB_RESETCONTENT, 0, 0); }
    int ListLines() override {
        return static_cast<int>(SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0));
    }
    void AddLine(const char* line) override {
        SendDlgItemMessage(hWndList, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    void SetCounter(Counter counter, const char* text) override { SetDlgItemText(hWndList, CounterField(counter), text); }
    void Yield() override { ::Yield(hWndMain); }
    void RemoveTemp() override { RemoveTEMP(); }
    void Failed() override {
        SetStatusBar();
        wait_.reset();
    }
    void EndWait() override {
        ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_SHOW);
        wait_.reset();
    }
    void Tell(const char* text) override { told_ = text; }
    const std::string& Told() const { return told_; }

private:
    std::optional<WaitCursor> wait_;
    std::string told_;
};

// "PROGRAM FILE" for WinExec: the program's words as the user wrote them,
// the file name one argument whatever it holds (quoted, with \" and \\).
std::string CommandWithFile(const std::string& program, const std::string& file) {
    if (file.find_first_of(" \t\"\\") == std::string::npos) return program + " " + file;
    std::string quoted = "\"";
    for (const char c : file) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return program + " " + quoted + "\"";
}

}  // namespace

WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursor(0, IDC_WAIT))) {}
WaitCursor::~WaitCursor() { SetCursor(previous_); }

WindowHost::WindowHost(HWND owner) : owner_(owner) {}
WindowHost::~WindowHost() = default;
void WindowHost::Yield() { ::Yield(owner_); }
void WindowHost::Warn(const char* text) { ::Warn(owner_, text); }
void WindowHost::BeginWait() { wait_.emplace(); }
void WindowHost::EndWait() { wait_.reset(); }

MessageMarks WindowHost::Marks(int index) {
    const std::string line = GetListLine(index);
    MessageMarks marks;
    marks.deleted = line.size() > kDeletedMark && line[kDeletedMark] == 'd';
    marks.read = line.size() > kReadMark && (line[kReadMark] == 'r' || line[kReadMark] == 'R');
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

// What indexing has to tell is told once it is over, the list shown.
int InitMbox(HWND hwnd, const std::string& mailbox, int refresh) {
    LayerView view;
    const int result = IndexMailbox(mailbox, refresh, view);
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
    const std::string copy = MakeViewCopy(host, CurrentUser.Mailbox, index, ViewHeader == 1);
    if (copy.empty()) return 0;
    if (StartUserProgram(CurrentUser.Pager, copy, SW_SHOW) < 32) {
        Warn(hwnd, "Could not start the pager program.");
        return 0;
    }
    return 1;
}

int SaveMessages(HWND hwnd, int mode) {
    WindowHost host(hwnd);
    return SaveSelection(host, CurrentUser.Mailbox, mode);
}

int DeleteMessages(HWND hwnd) {
    WindowHost host(hwnd);
    return CommitMarks(host, CurrentUser.Mailbox, CurrentUser.MailRead);
}

UINT StartUserProgram(const std::string& program, const std::string& file, int show) {
    const WaitCursor wait;
    // A name made under a relative TEMP such as "-tmp" would be taken for
    // an option of the program.
    const std::string argument = !file.empty() && file[0] == '-' ? "./" + file : file;
    return WinExec(CommandWithFile(program, argument).c_str(), show);
}
