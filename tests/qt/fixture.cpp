/*
 * Drives the program's message loop from test code and keeps one shared record of what the test
 * windows receive. Both procedures append each message to the record before their hook may take
 * it, and the query functions read that record back in arrival order. Record and hooks are
 * function-level statics, so they outlast a single test and are reset around each one. Scripts
 * work the other way round: a Qt timer advances them while the program sits in its own loop.
 */
#include "fixture.h"

#include <algorithm>

#include <QApplication>
#include <QTest>

namespace qttest {

qtui::QtBackend& Backend() {
    auto* backend = dynamic_cast<qtui::QtBackend*>(core::CurrentBackend());
    if (!backend) throw std::logic_error("the Qt backend is not installed");
    return *backend;
}

// `done` is tested once up front and again after each message, so even a timeout of 0 gives it one
// chance. GetMessage blocks, and the 10 ms timer bounds that wait; without it an idle queue would
// keep the deadline from being checked. A quit message does not end the wait.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    // The program's own loop, GetMessage and DispatchMessage, woken by a
    // timer of no window so that `done` is looked at often.
    core::Backend& backend = Backend();
    const std::uint64_t until = backend.NowMs() + static_cast<std::uint64_t>(timeoutMs);
    const UINT tick = SetTimer(0, 0, 10, nullptr);
    bool met = done();
    while (!met && backend.NowMs() < until) {
        MSG msg;
        if (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        met = done();
    }
    KillTimer(0, tick);
    return met;
}

void RunFor(int ms) { RunUntil([] { return false; }, ms); }

bool ShowActive(HWND window) {
    QWidget* widget = Widget(window);
    if (!widget) return false;
    QWidget* top = widget->window();
    RunUntil([top] { return top->isVisible(); });
    top->activateWindow();
    return QTest::qWaitForWindowActive(top) && RunUntil([top] { return top->isActiveWindow(); });
}

std::vector<Note>& Notes() {
    static std::vector<Note> notes;
    return notes;
}

std::vector<std::pair<int, int>> Commands() {
    std::vector<std::pair<int, int>> out;
    for (const Note& n : Notes()) {
        // A control's command carries its notification code in the high word of lParam: wParam 5
        // with lParam 0x00010234 gives (5, 1). Menu commands have lParam 0 and are left out.
        if (n.msg == WM_COMMAND && n.lParam != 0) {
            out.emplace_back(static_cast<int>(n.wParam), HIWORD(static_cast<std::uintptr_t>(n.lParam)));
        }
    }
    return out;
}

int CountCommand(int id, int code) {
    const auto all = Commands();
    return static_cast<int>(std::count(all.begin(), all.end(), std::make_pair(id, code)));
}

std::vector<UINT> MessagesTo(HWND window) {
    std::vector<UINT> out;
    for (const Note& n : Notes()) {
        if (n.hwnd == window) out.push_back(n.msg);
    }
    return out;
}

Hook& FrameHook() {
    static Hook hook;
    return hook;
}

Hook& DialogHook() {
    static Hook hook;
    return hook;
}

LRESULT FrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Notes().push_back({h, msg, w, l});
    LRESULT result = 0;
    if (FrameHook() && FrameHook()(h, msg, w, l, &result)) return result;
    return DefWindowProc(h, msg, w, l);
}

BOOL DialogProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Notes().push_back({h, msg, w, l});
    LRESULT result = TRUE;  // what a handled message returns unless the hook says
    if (DialogHook() && DialogHook()(h, msg, w, l, &result)) return static_cast<BOOL>(result);
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

HWND MakeFrame(DWORD style, int x, int y, int width, int height, HMENU menu) {
    return CreateWindow(kFrameClass, "Test frame", style, x, y, width, height, 0, menu, kInst, nullptr);
}

void QtTest::SetUp() {
    Notes().clear();
    FrameHook() = nullptr;
    DialogHook() = nullptr;
}

void QtTest::TearDown() {
    // Hooks go first because destroying the windows still sends messages, and a hook may refer to
    // locals of a test body that has returned.
    FrameHook() = nullptr;
    DialogHook() = nullptr;
    for (HWND window : core::TopLevels()) DestroyWindow(window);
    RunFor(30);
    Notes().clear();
}

std::vector<int> Selection(HWND dialog, int listId) {
    const int count = static_cast<int>(SendDlgItemMessage(dialog, listId, LB_GETSELCOUNT, 0, 0));
    // An error count is negative and becomes an empty result here, not a huge size.
    std::vector<int> rows(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) SendDlgItemMessage(dialog, listId, LB_GETSELITEMS, rows.size(), reinterpret_cast<LPARAM>(rows.data()));
    return rows;
}

}  // namespace qttest

#include <QTimer>

namespace qttest {

Script::Script(std::vector<Step> steps, std::function<void()> rescue, int timeoutMs)
    : steps_(std::move(steps)), rescue_(std::move(rescue)),
      until_(Backend().NowMs() + static_cast<std::uint64_t>(timeoutMs)) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [this] { Tick(); });
    timer->start();
    timer_ = std::move(timer);
}

// `timer_` is declared last and so destroyed first, which stops the ticks before the steps go.
Script::~Script() = default;

void Script::Tick() {
    if (Finished() || rescued_) return;
    if (Backend().NowMs() >= until_) {
        // Set before `rescue_` runs, so later ticks do nothing and the rescue happens once.
        rescued_ = true;
        ADD_FAILURE() << "the script stopped at step " << next_;
        if (rescue_) rescue_();
        return;
    }
    // At most one step runs per tick, and one that returns false is tried again on the next.
    if (steps_[next_]()) ++next_;
}

Script::Step Pause(int ms) {
    // Shared so that copies of the step keep one start time; 0 means not yet tried. With ms 50 and
    // a first try at 1000, it is done from 1050 on.
    auto since = std::make_shared<std::uint64_t>(0);
    return [since, ms] {
        const std::uint64_t now = Backend().NowMs();
        if (*since == 0) *since = now;
        return now - *since >= static_cast<std::uint64_t>(ms);
    };
}

bool GotCommand(HWND to, int id) {
    for (const Note& n : Notes()) {
        if (n.hwnd == to && n.msg == WM_COMMAND && LOWORD(n.wParam) == id) return true;
    }
    return false;
}

}  // namespace qttest
