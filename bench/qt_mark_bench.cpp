// Marking lines of a long list on the Qt backend, as the message list
// marks them: a button clicked, the list hidden, each selected line read,
// deleted and inserted again with its mark changed, the list shown.  The
// time from the click (queued as the user's input) to the view's next
// paint, for a mark on one line and on 50 lines spread over the list, the
// marked rows in sight.  A benchmark, not a test.
//
//   QT_QPA_PLATFORM=offscreen build-bench/bin/qt_mark_bench [LINES] [CLICKS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QEvent>
#include <QAbstractItemView>
#include <QObject>

#include "core/backend.h"
#include "platform/platform.h"
#include "qt/qtbackend.h"

namespace {

constexpr HINSTANCE kInst = 0x7202;
constexpr int kDialog = 1;
constexpr int kList = 101;
constexpr int kMark = 102;
constexpr int kReadMark = 2;  // the column of the read mark in a line

const DLGTEMPLATE kListDialog{
    WS_POPUP | WS_CAPTION | WS_SYSMENU,
    10, 10, 320, 220,
    "Lines",
    nullptr,
    0,
    {{"LISTBOX", "", kList,
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_HASSTRINGS, 2,
      2, 316, 196},
     {"BUTTON", "&Mark", kMark, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 2, 200, 60, 16}}};

std::vector<int> g_marked;  // the lines the next click marks

std::string LineOf(HWND list, int index) {
    const LRESULT length = SendMessage(list, LB_GETTEXTLEN, index, 0);
    std::string text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
    return text;
}

// What the message list does for Mark and Unread.
void Mark(HWND dialog) {
    HWND list = GetDlgItem(dialog, kList);
    ShowWindow(list, SW_HIDE);
    for (int index : g_marked) {
        std::string line = LineOf(list, index);
        line[kReadMark] = line[kReadMark] == 'r' ? ' ' : 'r';
        SendMessage(list, LB_DELETESTRING, index, 0);
        SendMessage(list, LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(line.c_str()));
    }
    ShowWindow(list, SW_SHOW);
}

BOOL Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && wParam == kMark) {
        Mark(dialog);
        return TRUE;
    }
    return FALSE;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

template <class Done>
void RunUntil(core::Backend& backend, Done done) {
    while (!done()) {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        if (done()) break;
        backend.WaitForInput(backend.NowMs() + 2);
    }
}

struct Figures {
    double median = 0, worst = 0;
};

Figures Clicks(qtui::QtBackend& backend, HWND button, PaintWatch& watch, int clicks) {
    std::vector<double> times;
    for (int i = 0; i < clicks; ++i) {
        watch.painted = false;
        const Clock::time_point start = Clock::now();
        core::Input input{core::Input::Click};
        input.hwnd = button;
        backend.Queue(std::move(input));
        RunUntil(backend, [&] { return watch.painted; });
        times.push_back(Ms(start, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 21;
    core::SetBackend(core::MakeQtBackend(argc, argv));
    auto* backend = dynamic_cast<qtui::QtBackend*>(core::CurrentBackend());
    if (!backend || lines < 100) return 1;
    RegisterDialogResource(kInst, kDialog, &kListDialog);
    HWND dialog = CreateDialog(kInst, kDialog, 0, Proc);
    HWND list = GetDlgItem(dialog, kList);
    char line[128];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "    %6d Sender Number %-8d %02d-Dec-94  Subject line of message %d", i + 1,
                      i % 977, i % 28 + 1, i);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    ShowWindow(dialog, SW_SHOW);
    RunUntil(*backend, [&] { return backend->WidgetOf(dialog) && backend->WidgetOf(dialog)->isVisible(); });
    auto* view = qobject_cast<QAbstractItemView*>(backend->WidgetOf(list));
    // The middle of the list in sight: the first marked line shows there.
    const int middle = lines / 2;
    view->scrollTo(view->model()->index(middle, 0), QAbstractItemView::PositionAtTop);
    PaintWatch watch;
    view->viewport()->installEventFilter(&watch);
    RunUntil(*backend, [&] { return watch.painted; });
    HWND button = GetDlgItem(dialog, kMark);

    g_marked = {middle};
    const Figures one = Clicks(*backend, button, watch, clicks);
    g_marked.clear();
    for (int i = 0; i < 50; ++i) g_marked.push_back(middle + i * (lines / 2 / 50));
    g_marked[1] = middle + 2;  // two of them in sight
    std::sort(g_marked.begin(), g_marked.end());
    const Figures fifty = Clicks(*backend, button, watch, clicks);

    std::printf("lines %d, %d clicks each (median, worst)\n", lines, clicks);
    std::printf("mark 1 line,  click to repaint   %8.2f ms %8.2f ms\n", one.median, one.worst);
    std::printf("mark 50 lines, click to repaint  %8.2f ms %8.2f ms\n", fifty.median, fifty.worst);
    const bool intact = LineOf(list, middle).find("Subject line of message " + std::to_string(middle)) !=
                        std::string::npos && SendMessage(list, LB_GETCOUNT, 0, 0) == lines;
    DestroyWindow(dialog);
    core::SetBackend(nullptr);
    return intact ? 0 : 1;
}
