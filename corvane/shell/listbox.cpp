// The message list panel: the child dialog that fills the main window, its
// selection table, the mark buttons and their counters, and Reload.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mailbox/mailbox.h"
#include "mailbox/widths.h"
#include "outgoing/mail.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

// Runs the dialog that holds the message list and turns its controls' messages into work on the
// selected lines. LISTBOXDLGPROC hands each message to a helper; a selection change copies the
// list's selection into nSel and nbSel, and the buttons then work from that table, not from the
// list. Marks are characters kept inside the line texts, so changing one means reading a line,
// editing it and putting it back, while MsgRead and MsgDeleted are adjusted beside it.
// WM_INITDIALOG has to come first, because it sets hWndList, through which the line and counter
// routines reach the controls.
HFONT ListFont = 0;  // made once, kept for the program's life

LOGFONT ListFontDescription() {
    LOGFONT lf;
    lf.lfHeight = 8;
    lf.lfWidth = 6;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;  // the lines are laid out in columns
    std::strcpy(lf.lfFaceName, "System");
    return lf;
}

// InitMainWindow reads ListPoint, nLW and nLH right after CreateDialog to size the main window
// around the panel, so they must be set during WM_INITDIALOG.
void InitList(HWND hDlg) {
    RECT r;
    GetWindowRect(hDlg, &r);
    ListPoint = {r.left, r.top};
    nLW = r.right - r.left;
    nLH = r.bottom - r.top;
    hWndList = hDlg;
    const LOGFONT lf = ListFontDescription();
    const HDC dc = GetDC(hDlg);
    ListFont = CreateFontIndirect(&lf);
    SelectObject(dc, ListFont);
    ReleaseDC(hDlg, dc);
    SendDlgItemMessage(hDlg, IDC_LIST, WM_SETFONT, ListFont, FALSE);
}

HBRUSH ListCtlColor(HDC dc, HWND control) {
    switch (GetDlgCtrlID(control)) {
    case IDC_COUNTBAR:
    case IDC_PATHFRAME:
    case IDC_USERFRAME:
    case IDC_DATEFRAME:
        Box3D(control, dc, 1);
        // No brush is handed back, since Box3D has already painted the whole frame.
        return 0;
    case IDC_MSGCOUNT:
    case IDC_READCOUNT:
    case IDC_DELCOUNT:
    case IDC_USERNAME:
    case IDC_MAILBOX:
    case IDC_DATE:
        StaticTextAttributes(control, dc);
        return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    default:
        return 0;
    }
}

void PaintList(HWND hDlg) {
    PAINTSTRUCT ps;
    // The pair draws nothing but validates the update region; without it WM_PAINT would keep
    // coming, as the procedure reports the message as handled.
    BeginPaint(hDlg, &ps);
    EndPaint(hDlg, &ps);
}

void FillWith(HDC dc, int left, int top, int right, int bottom, int brush) {
    const RECT r{left, top, right, bottom};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(brush)));
}

// The selection table follows the list: every selected line.
void TakeSelection(HWND hDlg) {
    const LRESULT count = SendDlgItemMessage(hDlg, IDC_LIST, LB_GETSELCOUNT, 0, 0);
    // Zero means nothing is selected, and LB_ERR, which is negative, comes from a single-selection
    // list; both empty the table.
    if (count <= 0) {
        nbSel = 0;
        nSel.clear();
        return;
    }
    std::vector<int> all(static_cast<std::size_t>(count));
    const LRESULT got =
        SendDlgItemMessage(hDlg, IDC_LIST, LB_GETSELITEMS, all.size(), reinterpret_cast<LPARAM>(all.data()));
    if (got <= 0) {
        nbSel = 0;
        nSel.clear();
        return;
    }
    all.resize(static_cast<std::size_t>(got));
    // Ascending order makes nSel[0] the topmost selected line, the one MarkFirstSelected changes,
    // and lets the read queue run down the list.
    std::sort(all.begin(), all.end());
    nSel = std::move(all);
    nbSel = static_cast<int>(nSel.size());
}

void StartReadQueue(int view) {
    if (nbSel > kSelectionSize) {
        char text[96];
        std::snprintf(text, sizeof text, "Open %d messages, each in a window of its own?", nbSel);
        if (MessageBox(hWndList, text, view == 1 ? "Header" : "Read", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    }
    ViewHeader = view;
    ReadQueue = ReadQueueSize = nbSel;
    SendMessage(hWndMain, WM_SHOWNEXT, 0, 0);
}

// The buttons' marks, on every entry of the table; the list is hidden
// meanwhile so it repaints once.  The table is emptied after.
void MarkSelected(MarkOp op) {
    if (nbSel == 0) return;
    HideList();
    for (int j = 0; j < nbSel; ++j) MarkPanelLine(nSel[j], op);
    ShowList();
    if (op == MarkOp::Read || op == MarkOp::Unread)
        ShowReadCount();
    else
        ShowDeletedCount();
    nbSel = 0;
}

// Only the first selected line is marked, whatever was sent or saved.
void MarkLineDone(int index, MarkOp op) {
    const int read = MsgRead();
    MarkPanelLine(index, op);
    if (MsgRead() != read) {
        ShowReadCount();
        SetStatusBar();
    }
}

// The record of the first selected line, as the dialog about to open
// finds its message by.
MsgRecord FirstSelected() {
    const int index = nSel.empty() ? -1 : nSel[0];
    return index >= 0 && index < MsgCount ? Messages[static_cast<std::size_t>(index)] : MsgRecord{};
}

// The mark of what a dialog did goes to the line of its message: the check
// the dialog held back runs first, and when it indexed the mailbox anew the
// message is found again by its identity (and marked only when found).
void MarkDone(const MsgRecord& done, MarkOp op) {
    RunPendingCheck();
    const int index = done.Identity != 0 ? FindIndexed(done) : -1;
    if (index >= 0) MarkLineDone(index, op);
}

void Reply(HWND hDlg) {
    if (nbSel == 0) return;
    const MsgRecord replied = FirstSelected();
    if (Mail(hDlg, 'r') != 0) MarkDone(replied, MarkOp::Replied);
}

void Save(HWND hDlg) {
    if (nbSel == 0) return;
    const MsgRecord saved = FirstSelected();
    if (SaveMessages(hDlg, 0) != 0) MarkDone(saved, MarkOp::Saved);
}

void Reload(HWND hDlg) {
    const std::string& mailbox = CurrentUser.Mailbox;
    switch (MessageBox(hDlg, "Delete marked messages?", "Reload/Refresh Mailbox", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        SaveMailboxChanges(hDlg);
        InitMbox(hDlg, mailbox, 0);
        break;
    case IDNO: {
        // The refresh indexes a mailbox changed other than by growing (a
        // shorter one too) anew, drops the marks and tells the user.  A
        // removed mailbox is indexed from scratch as well: no line of a
        // message that is gone stays behind, hidden, with its marks.
        const bool shorter = GetFileLength(mailbox) < CurrentMailboxLength;
        if (InitMbox(hDlg, mailbox, 1) == 0 && shorter) InitMbox(hDlg, mailbox, 0);
        break;
    }
    default:
        break;
    }
}

void ListCommand(HWND hDlg, int id, UINT code) {
    switch (id) {
    case IDC_LIST:
        if (code == LBN_SELCHANGE) TakeSelection(hDlg);
        else if (code == LBN_DBLCLK) StartReadQueue(ViewHeader);
        break;
    case IDC_READ: StartReadQueue(0); break;
    case IDC_HEADER: StartReadQueue(1); break;
    case IDC_MARK: MarkSelected(MarkOp::Read); break;
    case IDC_UNREAD: MarkSelected(MarkOp::Unread); break;
    case IDC_DELETE: MarkSelected(MarkOp::Delete); break;
    case IDC_UNDELETE: MarkSelected(MarkOp::Undelete); break;
    case IDC_MAIL: Mail(hDlg, 'm'); break;
    case IDC_REPLY: Reply(hDlg); break;
    case IDC_FORWARD:
        if (nbSel != 0) Mail(hDlg, 'f');
        break;
    case IDC_RELOAD: Reload(hDlg); break;
    case IDC_SAVE: Save(hDlg); break;
    case IDC_WRITE:
        if (nbSel != 0) SaveMessages(hDlg, 1);
        break;
    default:
        break;
    }
    // After a button, and the boxes and dialogs it opened, the keyboard is
    // back on the list.
    if (id != IDC_LIST && IsWindowEnabled(hWndMain)) FocusList();
}

// Enter in the list reads the selected messages, as Read does; Delete
// marks them deleted, as Delete does.
void ListKey(WORD key) {
    if (key == VK_RETURN && nbSel != 0) StartReadQueue(0);
    if (key == VK_DELETE) MarkSelected(MarkOp::Delete);
}

}  // namespace

BOOL LISTBOXDLGPROC(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        InitList(hDlg);
        return TRUE;
    case WM_CTLCOLOR:
        return static_cast<BOOL>(ListCtlColor(static_cast<HDC>(wParam), LOWORD(lParam)));
    case WM_PAINT:
        PaintList(hDlg);
        return TRUE;
    case WM_COMMAND:
        // The packing is that of 16-bit Windows: the control id fills wParam and the notification
        // code is the high word of lParam. Win32 puts both in wParam.
        ListCommand(hDlg, static_cast<int>(wParam), HIWORD(lParam));
        return TRUE;
    case WM_VKEYTOITEM:
        ListKey(static_cast<WORD>(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Raised edge, band, sunken edge and face, from outside in.
void Box3D(HWND hwnd, HDC dc, int w) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillWith(dc, r.left, r.top, r.right, r.bottom, WHITE_BRUSH);
    FillWith(dc, r.left + w, r.top + w, r.right, r.bottom, GRAY_BRUSH);
    FillWith(dc, r.left + w, r.top + w, r.right - w, r.bottom - w, LTGRAY_BRUSH);
    FillWith(dc, r.left + 2 * w, r.top + 2 * w, r.right - 2 * w, r.bottom - 2 * w, GRAY_BRUSH);
    FillWith(dc, r.left + 3 * w, r.top + 3 * w, r.right - 2 * w, r.bottom - 2 * w, WHITE_BRUSH);
    FillWith(dc, r.left + 3 * w, r.top + 3 * w, r.right - 3 * w, r.bottom - 3 * w, LTGRAY_BRUSH);
    EnableWindow(hwnd, FALSE);  // a frame takes no clicks and no focus
}

void StaticTextAttributes(HWND hwnd, HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    RECT r;
    GetClientRect(hwnd, &r);
    // Text is drawn transparently, so the old text must be painted over first or it would show
    // through the new.
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
}

namespace {

// A line is replaced by deleting it and inserting its new text at its index.
class PanelLines : public LineView {
public:
    std::string Line(int index) override {
        const LRESULT length = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXTLEN, index, 0);
        if (length == LB_ERR || length < 0) return {};
        std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
        SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
        return std::string(text.data(), static_cast<std::size_t>(length));
    }
    void Replace(int index, const std::string& line) override {
        if (SendDlgItemMessage(hWndList, IDC_LIST, LB_DELETESTRING, index, 0) == LB_ERR) return;
        SendDlgItemMessage(hWndList, IDC_LIST, LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(line.c_str()));
    }
};

}  // namespace

bool MarkPanelLine(int index, MarkOp op) {
    PanelLines panel;
    return MarkLine(index, op, panel);
}

void RelistPanel(const ListWidths& widths) {
    if (widths == ShownWidths || hWndList == 0) return;
    // Every line shows anew at the new widths as the list asks for it; the
    // selection and the caret stay.
    ShownWidths = widths;
    SendDlgItemMessage(hWndList, IDC_LIST, LB_SETCOUNT, SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0), 0);
}

void SelectLines(std::vector<int> lines, int caret) {
    HideList();
    SendDlgItemMessage(hWndList, IDC_LIST, LB_SETSEL, FALSE, -1);
    for (int line : lines) SendDlgItemMessage(hWndList, IDC_LIST, LB_SETSEL, TRUE, line);
    ShowList();
    SendDlgItemMessage(hWndList, IDC_LIST, LB_SETCARETINDEX, caret, 0);  // scrolled to once the list shows
    nSel = std::move(lines);
    nbSel = static_cast<int>(nSel.size());
}

void FocusList() {
    if (hWndList != 0 && IsWindow(hWndList) && IsWindowEnabled(hWndMain)) SetFocus(GetDlgItem(hWndList, IDC_LIST));
}

void HideList() { ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_HIDE); }
void ShowList() { ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_SHOW); }

void ShowReadCount() {
    char text[32];
    std::snprintf(text, sizeof text, "%4d Read", MsgRead());
    SetDlgItemText(hWndList, IDC_READCOUNT, text);
}

void ShowDeletedCount() {
    char text[32];
    std::snprintf(text, sizeof text, "%4d Deleted", MsgDeleted());
    SetDlgItemText(hWndList, IDC_DELCOUNT, text);
}
