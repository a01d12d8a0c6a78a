// FIND: the Find dialog and Find Next.  The search itself is the mailbox
// module's (search.cpp); here are the dialog, the selection it leaves in
// the panel's list, and the progress of a long search, with Cancel.
#include "shell/find.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mailbox/search.h"
#include "resources/resources.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

constexpr int kFindTextRoom = 256;
constexpr auto kProgressAfter = std::chrono::milliseconds(300);  // a shorter search shows none

FindQuery LastQuery;  // what was last asked, for the dialog and for F3
bool FindOnOpen = false;  // F3 opened the dialog: it looks at once
bool Searching = false;  // a search runs: the dialog takes only Cancel
bool CancelAsked = false;

int PlaceCheckId(FindWhere where) {
    switch (where) {
    case FindWhere::Sender: return IDC_FIND_SENDER;
    case FindWhere::Subject: return IDC_FIND_SUBJECT;
    case FindWhere::Message: return IDC_FIND_MESSAGE;
    }
    return IDC_FIND_SENDER;
}

void ShowPlace(HWND dlg, FindWhere where) {
    for (int id : {IDC_FIND_SENDER, IDC_FIND_SUBJECT, IDC_FIND_MESSAGE})
        CheckDlgButton(dlg, id, id == PlaceCheckId(where) ? 1 : 0);
}

FindQuery QueryOf(HWND dlg) {
    FindQuery query;
    query.text = FieldText(dlg, IDC_FIND_TEXT, kFindTextRoom);
    query.where = IsDlgButtonChecked(dlg, IDC_FIND_MESSAGE) ? FindWhere::Message
                  : IsDlgButtonChecked(dlg, IDC_FIND_SUBJECT) ? FindWhere::Subject
                                                                : FindWhere::Sender;
    query.matchCase = IsDlgButtonChecked(dlg, IDC_FIND_CASE) != 0;
    return query;
}

// The progress of a long search in the dialog's status line; the dialog's
// own input (Cancel) is taken meanwhile, nothing else of the program's.
class DialogProgress : public FindProgress {
public:
    explicit DialogProgress(HWND dlg) : dlg_(dlg), start_(std::chrono::steady_clock::now()) {}
    ~DialogProgress() override {
        if (dlg_ != 0 && shown_) SetDlgItemText(dlg_, IDC_FIND_STATUS, "");
    }
    bool Going(FILEPOS done, FILEPOS total) override {
        if (dlg_ == 0) return true;
        if (!shown_ && std::chrono::steady_clock::now() - start_ < kProgressAfter) return true;
        shown_ = true;
        char text[64];
        const long percent = total > 0 ? static_cast<long>(done * 100 / total) : 0;
        std::snprintf(text, sizeof text, "Searching... %ld%%", percent);
        SetDlgItemText(dlg_, IDC_FIND_STATUS, text);
        MSG msg;
        while (!CancelAsked && PeekMessage(&msg, dlg_, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        return !CancelAsked;
    }

private:
    HWND dlg_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
};

// Where Find Next starts: after the line the keyboard is on when that line
// is selected (a match found before, or the user's choice), else at it.
int StartLine() {
    const LRESULT count = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0);
    if (count <= 0) return 0;
    const auto caret = static_cast<int>(SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCARETINDEX, 0, 0));
    if (caret < 0) return 0;
    const bool selected = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETSEL, caret, 0) > 0;
    const int start = selected ? caret + 1 : caret;
    return start >= count ? 0 : start;
}

// Tells what a search that found nothing came to; true when it found.
bool Told(HWND owner, FindOutcome outcome) {
    switch (outcome) {
    case FindOutcome::Found: return true;
    case FindOutcome::Cancelled: return false;
    case FindOutcome::NotFound: MessageBox(owner, FindOutcomeText(outcome), "Find", MB_OK | MB_ICONINFORMATION); return false;
    case FindOutcome::NoText:
    case FindOutcome::Unreadable: Warn(owner, FindOutcomeText(outcome)); return false;
    }
    return false;
}

// One search, with the wait cursor and (for the dialog) its progress.
template <typename Run>
FindOutcome RunSearch(HWND dlg, Run run) {
    Searching = true;
    CancelAsked = false;
    FindOutcome outcome;
    {
        WaitCursor wait;
        DialogProgress progress(dlg);
        outcome = run(progress);
    }
    Searching = false;
    return outcome;
}

bool FindNext(HWND owner, HWND dlg) {
    int found = -1;
    const FindOutcome outcome = RunSearch(dlg, [&](DialogProgress& progress) {
        return FindNextMessage(CurrentMailbox(), LastQuery, StartLine(), found, &progress);
    });
    if (!Told(owner, outcome)) return false;
    SelectLines({found}, found);
    return true;
}

bool SelectAll(HWND owner, HWND dlg) {
    std::vector<int> found;
    const FindOutcome outcome = RunSearch(dlg, [&](DialogProgress& progress) {
        return FindAllMessages(CurrentMailbox(), LastQuery, found, &progress);
    });
    if (!Told(owner, outcome)) return false;
    const int first = found.front();
    SelectLines(std::move(found), first);
    return true;
}

void InitFind(HWND dlg) {
    SendDlgItemMessage(dlg, IDC_FIND_TEXT, EM_LIMITTEXT, kFindTextRoom - 1, 0);
    SetDlgItemText(dlg, IDC_FIND_TEXT, LastQuery.text.c_str());
    SendDlgItemMessage(dlg, IDC_FIND_TEXT, EM_SETSEL, 0, -1);
    ShowPlace(dlg, LastQuery.where);
    CheckDlgButton(dlg, IDC_FIND_CASE, LastQuery.matchCase ? 1 : 0);
    if (FindOnOpen) PostMessage(dlg, WM_COMMAND, IDC_FIND_NEXT, 0);
    FindOnOpen = false;
}

void FindDlgCommand(HWND dlg, int id) {
    if (Searching) {  // only Cancel acts while a search runs
        if (id == IDCANCEL) CancelAsked = true;
        return;
    }
    switch (id) {
    case IDC_FIND_SENDER: ShowPlace(dlg, FindWhere::Sender); break;
    case IDC_FIND_SUBJECT: ShowPlace(dlg, FindWhere::Subject); break;
    case IDC_FIND_MESSAGE: ShowPlace(dlg, FindWhere::Message); break;
    case IDC_FIND_NEXT:
        LastQuery = QueryOf(dlg);
        FindNext(dlg, dlg);
        break;
    case IDC_FIND_ALL:
        LastQuery = QueryOf(dlg);
        if (SelectAll(dlg, dlg)) EndDialog(dlg, IDOK);
        break;
    case IDCANCEL: EndDialog(dlg, IDCANCEL); break;
    default: break;
    }
}

}  // namespace

BOOL FINDDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        InitFind(dlg);
        return TRUE;
    case WM_COMMAND:
        FindDlgCommand(dlg, static_cast<int>(wParam));
        (void)lParam;
        return TRUE;
    default:
        return FALSE;
    }
}

void FindCommand(HWND hwnd) {
    OpenDlg(hwnd, FINDDLGPROC, IDD_FIND);
    FocusList();
}

void FindNextCommand(HWND hwnd) {
    // Whole messages can take long: the dialog shows the progress and Cancel.
    if (LastQuery.text.empty() || LastQuery.where == FindWhere::Message) {
        FindOnOpen = !LastQuery.text.empty();
        FindCommand(hwnd);
        return;
    }
    FindNext(hwnd, 0);
    FocusList();
}
