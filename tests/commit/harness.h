// The commit's surroundings on the headless backend: a dialog holding list
// box 101 stands for the panel, the mailbox is indexed into it, and marks
// are set on its lines the way the panel sets them.
#pragma once

#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/globals.h"

namespace harness {

constexpr int kPanelDialog = 900;

inline BOOL PanelProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The list and the fields that indexing writes.
inline const DLGTEMPLATE kPanel = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION,
    0,
    0,
    313,
    123,
    "commit test",
    nullptr,
    0,
    {
        {"LISTBOX", "", IDC_LIST, WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_HASSTRINGS, 3,
         13, 308, 69},
        {"STATIC", "   0 Message", IDC_MSGCOUNT, WS_VISIBLE | SS_LEFT, 5, 2, 60, 8},
        {"STATIC", "   0 Read", IDC_READCOUNT, WS_VISIBLE | SS_LEFT, 136, 2, 60, 8},
        {"STATIC", "   0 Deleted", IDC_DELCOUNT, WS_VISIBLE | SS_LEFT, 259, 2, 48, 8},
        {"STATIC", "", IDC_USERNAME, WS_VISIBLE | SS_LEFT, 60, 113, 70, 8},
        {"STATIC", "", IDC_MAILBOX, WS_VISIBLE | SS_LEFT, 140, 113, 167, 8},
        {"STATIC", "", IDC_DATE, WS_VISIBLE | SS_LEFT, 5, 113, 45, 8},
    },
};

inline void RegisterPanel(HINSTANCE instance) { RegisterDialogResource(instance, kPanelDialog, &kPanel); }

// Makes the panel and publishes it as the program's list and main window.
inline HWND MakePanel(HINSTANCE instance) {
    const HWND panel = CreateDialog(instance, kPanelDialog, 0, PanelProc);
    hWndList = panel;
    hWndMain = panel;
    return panel;
}

inline int LineCount() { return static_cast<int>(SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0)); }

inline std::string Line(int index) {
    const LRESULT length = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXTLEN, index, 0);
    if (length < 0) return {};
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<std::size_t>(length));
    return line;
}

// Marks line `index` of a freshly indexed list as the panel would: '.'
// none, 'd' deleted, 'r' read, 'R' replied, 'D' deleted and read.
inline void Mark(int index, char mark, LineView& view) {
    if (mark == 'r' || mark == 'D') MarkLine(index, MarkOp::Read, view);
    if (mark == 'R') MarkLine(index, MarkOp::Replied, view);
    if (mark == 'd' || mark == 'D') MarkLine(index, MarkOp::Delete, view);
}

inline void SetMark(int index, char mark) {
    if (mark == 'r' || mark == 'D') MarkPanelLine(index, MarkOp::Read);
    if (mark == 'R') MarkPanelLine(index, MarkOp::Replied);
    if (mark == 'd' || mark == 'D') MarkPanelLine(index, MarkOp::Delete);
}

inline void SetMarks(const std::string& marks) {
    for (std::size_t i = 0; i < marks.size(); ++i) SetMark(static_cast<int>(i), marks[i]);
}

// The same for a whole list at once: every line read, marked, and the
// list filled again, so that marking a million lines costs a million
// steps and not a million moves of the lines after each one.
inline void SetMarksInOnePass(const std::string& marks) {
    struct Lines : LineView {
        std::vector<std::string> text;
        std::string Line(int index) override { return text[static_cast<std::size_t>(index)]; }
        void Replace(int index, const std::string& line) override { text[static_cast<std::size_t>(index)] = line; }
    } lines;
    const int count = LineCount();
    for (int i = 0; i < count; ++i) lines.text.push_back(Line(i));
    for (int i = 0; i < count && static_cast<std::size_t>(i) < marks.size(); ++i)
        Mark(i, marks[static_cast<std::size_t>(i)], lines);
    SendDlgItemMessage(hWndList, IDC_LIST, LB_RESETCONTENT, 0, 0);
    for (const auto& line : lines.text)
        SendDlgItemMessage(hWndList, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

}  // namespace harness
