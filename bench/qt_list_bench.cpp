// A million lines into the list box of a dialog and shown, on the Qt
// backend: the time the layer takes to hold the lines (added while the list
// is hidden, as the program does) and the time until the view has painted
// them, then until it painted its last lines.  A benchmark, not a test.
//
//   QT_QPA_PLATFORM=offscreen build/bin/qt_list_bench [LINES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QEvent>
#include <QAbstractItemView>
#include <QObject>

#include "core/backend.h"
#include "platform/platform.h"
#include "qt/qtbackend.h"

namespace {

// Builds a dialog with one list box through the platform layer, fills the list while it is hidden,
// and takes steady clock readings around the filling, the first paint and the paint after a jump
// to the end. RunUntil keeps the message queue moving until a condition holds. For the paints that
// condition is the flag of PaintWatch, an event filter on the view's viewport. The flag stays up
// once a paint has come, so it has to be cleared before each action whose paint is waited for.
constexpr HINSTANCE kInst = 0x7201;
constexpr int kDialog = 1;
constexpr int kList = 101;

const DLGTEMPLATE kListDialog{
    WS_POPUP | WS_CAPTION | WS_SYSMENU,
    10, 10, 320, 200,
    "Lines",
    nullptr,
    0,
    {{"LISTBOX", "", kList,
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_HASSTRINGS, 2,
      2, 316, 196}}};

BOOL Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    // The flag goes up when the paint event arrives, before the viewport handles it. Returning
    // false passes the event on, so the view still draws its lines.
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
    // The queue is emptied before each wait, so that messages posted by a handler are dispatched
    // before the condition is tested again. The condition must be one that dispatching or waiting
    // can bring about, as nothing else ends the loop.
    while (!done()) {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        backend.WaitForInput(backend.NowMs() + 2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller has already set. This must come before the
    // backend is made, since Qt picks its platform when the application object is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    core::SetBackend(core::MakeQtBackend(argc, argv));
    auto* backend = dynamic_cast<qtui::QtBackend*>(core::CurrentBackend());
    if (!backend) return 1;
    RegisterDialogResource(kInst, kDialog, &kListDialog);
    HWND dialog = CreateDialog(kInst, kDialog, 0, Proc);
    ShowWindow(dialog, SW_SHOW);
    // The widget is tested for null first, so the wait also covers a dialog that has no widget
    // yet.
    RunUntil(*backend, [&] { return backend->WidgetOf(dialog) && backend->WidgetOf(dialog)->isVisible(); });
    HWND list = GetDlgItem(dialog, kList);
    auto* view = qobject_cast<QAbstractItemView*>(backend->WidgetOf(list));
    PaintWatch watch;
    // A scroll area paints its contents on the viewport, so a filter on the view itself would miss
    // those events.
    view->viewport()->installEventFilter(&watch);

    const Clock::time_point start = Clock::now();
    ShowWindow(list, SW_HIDE);
    char line[128];
    for (int i = 0; i < lines; ++i) {
        // For i = 1000 the line has number 1001, sender 23 (1000 % 977), day 21 (1000 % 28 + 1)
        // and subject number 1000.
        std::snprintf(line, sizeof line, "  * %6d Sender Number %-8d %02d-Dec-94  Subject line of message %d", i + 1,
                      i % 977, i % 28 + 1, i);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    const Clock::time_point added = Clock::now();
    // Cleared so that a paint from before this point does not end the wait at once.
    watch.painted = false;
    ShowWindow(list, SW_SHOW);
    RunUntil(*backend, [&] { return watch.painted; });
    const Clock::time_point shown = Clock::now();
    watch.painted = false;
    view->scrollToBottom();
    RunUntil(*backend, [&] { return watch.painted; });
    const Clock::time_point bottom = Clock::now();

    std::printf("lines %d (view rows %d)\n", lines, view->model()->rowCount());
    std::printf("added to the hidden list  %8.1f ms\n", Ms(start, added));
    std::printf("shown and painted         %8.1f ms\n", Ms(added, shown));
    std::printf("added and shown in all    %8.1f ms\n", Ms(start, shown));
    std::printf("scrolled to the end       %8.1f ms\n", Ms(shown, bottom));
    DestroyWindow(dialog);
    core::SetBackend(nullptr);
    return view ? 0 : 1;
}
