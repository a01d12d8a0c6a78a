// The program's wait for input ends when input is queued, however it was
// queued: before the wait, by something run from Qt's loop that queues
// with the core directly, or from another thread through the backend.
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

#include "fixture.h"

namespace qttest {

namespace {

constexpr UINT kQueuedCommand = 0x7110;   // WM_SYSCOMMAND codes of no meaning to the layer
constexpr UINT kRescueCommand = 0x7120;
constexpr int kRescueMs = 3000;           // only a wait that missed the input lasts this long

core::Input SysCommand(HWND window, UINT id) {
    core::Input input{core::Input::SysCmd};
    input.hwnd = window;
    input.id = id;
    return input;
}

bool Received(HWND window, UINT id) {
    for (const Note& n : Notes()) {
        if (n.hwnd == window && n.msg == WM_SYSCOMMAND && n.wParam == id) return true;
    }
    return false;
}

}  // namespace

TEST_F(QtTest, WaitEndsWhenInputIsQueuedHoweverItCame) {
    FrameHook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        *result = 0;
        return msg == WM_SYSCOMMAND;
    };
    HWND frame = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 0, 300, 200);
    ASSERT_TRUE(RunUntil([frame] { return Widget(frame) && Widget(frame)->isVisible(); }));
    qtui::QtBackend* backend = &Backend();

    struct Case {
        const char* how;
        std::function<std::thread(core::Input)> queue;  // returns the thread it started, if any
    } const cases[] = {
        {"before the wait", [](core::Input in) { core::QueueInput(std::move(in)); return std::thread(); }},
        {"from Qt's loop, with the core directly",
         [](core::Input in) {
             QTimer::singleShot(30, qApp, [in] { core::QueueInput(in); });
             return std::thread();
         }},
        {"from another thread, through the backend",
         [backend](core::Input in) {
             return std::thread([backend, in] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(30));
                 backend->Queue(in);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RunFor(20);  // nothing left in the queue: the wait below has only the input to end it
        Notes().clear();
        // A wait that missed the input is ended by other input later.
        bool rescued = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            rescued = true;
            backend->Queue(SysCommand(frame, kRescueCommand));
        });
        rescue.start(kRescueMs);

        std::thread queuing = c.queue(SysCommand(frame, kQueuedCommand));
        MSG msg;
        ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));  // no timers: only input ends this wait
        DispatchMessage(&msg);
        if (queuing.joinable()) queuing.join();
        EXPECT_TRUE(Received(frame, kQueuedCommand));
        EXPECT_FALSE(rescued) << "the wait went on after the input was queued";
        rescue.stop();
        RunFor(20);
    }
}

}  // namespace qttest
