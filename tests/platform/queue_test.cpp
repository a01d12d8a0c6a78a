// The queue's order and the loop's rules: posted messages before input,
// input before timers, one WM_TIMER however many periods passed, input
// acted on only at dispatch, a yield that dispatches nothing, and a clear
// failure when the program waits for what the test never gave.
#include <signal.h>

#include "fixture.h"

namespace test {
namespace {

// Feeds a frame window and its push button (id 5) with posts, clicks and timers on a clock the
// tests move by hand, then reads the log to see what arrived and in which order. Script() gives
// the steps to run when the loop has nothing left to do, and RunLoop() dispatches until they are
// used up or a quit message comes; an empty script just drains the queue. Without a script or a
// quit message, waiting throws headless::Stuck, as two of the tests check.
class Queue : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        main = MakeFrame();
        button = CreateWindow("BUTTON", "&Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 40, 20, main,
                              static_cast<HMENU>(5), kInst, nullptr);
        ASSERT_NE(button, 0u);
        // Creating the windows was logged too; each test starts from an empty log.
        Log().clear();
    }

    // What reached the main window, as short names.
    std::vector<std::string> Seen() {
        std::vector<std::string> out;
        for (const Logged& m : Log()) {
            if (m.hwnd != main) continue;
            if (m.msg == WM_USER) out.push_back("user" + std::to_string(m.wParam));
            if (m.msg == WM_COMMAND) out.push_back("command" + std::to_string(m.wParam));
            if (m.msg == WM_TIMER) out.push_back("timer" + std::to_string(m.wParam));
        }
        return out;
    }

    HWND main = 0, button = 0;
};

TEST_F(Queue, PostedMessagesComeBeforeInputAndTimersComeLast) {
    SetTimer(main, 1, 100, nullptr);
    headless::Advance(350);  // three periods: still one WM_TIMER
    headless::Press(button);
    PostMessage(main, WM_USER, 1, 0);
    PostMessage(main, WM_USER, 2, 0);
    EXPECT_TRUE(Seen().empty()) << "input is acted on only when the loop dispatches it";
    // The sources were filled in the reverse of the expected order: timer first, then the click,
    // then the posts. The result can therefore come only from the queue's ranking, not from
    // arrival.
    Script({});
    RunLoop();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"user1", "user2", "command5", "timer1"}));
}

// The read queue relies on this: a message posted while one input is
// handled comes before the next input.
TEST_F(Queue, MessagePostedDuringInputComesBeforeTheNextInput) {
    FrameHook() = [this](HWND h, UINT msg, WPARAM w, LPARAM, LRESULT*) {
        // A message is logged before the hook sees it, so a size of 1 means the first command is
        // being handled now. That limits the test to a single post.
        if (h == main && msg == WM_COMMAND && w == 5 && Seen().size() == 1) PostMessage(main, WM_USER, 9, 0);
        return false;
    };
    headless::Press(button);
    headless::Press(button);
    Script({});
    RunLoop();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"command5", "user9", "command5"}));
}

TEST_F(Queue, TimerKeepsItsPhaseAndStopsWhenKilled) {
    SetTimer(main, 7, 1000, nullptr);
    std::vector<std::uint64_t> ticks;
    FrameHook() = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_TIMER) ticks.push_back(headless::Now());
        if (msg == WM_TIMER && ticks.size() == 3) KillTimer(main, 7);
        return false;
    };
    Script({[] { headless::Advance(2500); },  // periods 1 and 2 passed: one tick
            [] { EXPECT_TRUE(headless::AdvanceToNextTimer()); }, [] { EXPECT_TRUE(headless::AdvanceToNextTimer()); },
            [] {
                EXPECT_FALSE(headless::AdvanceToNextTimer());
                PostQuitMessage(0);
            }});
    RunLoop();
    // The first tick comes late, at 2500, but the next is at 3000 and not 3500: periods count from
    // SetTimer, not from the last delivery. The tick at 4000 kills the timer, so the last step
    // finds none to advance to.
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{2500, 3000, 4000}));
}

TEST_F(Queue, SetTimerAgainRestartsThePeriod) {
    SetTimer(main, 1, 1000, nullptr);
    headless::Advance(900);
    SetTimer(main, 1, 1000, nullptr);
    std::vector<std::uint64_t> ticks;
    FrameHook() = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_TIMER) ticks.push_back(headless::Now()), KillTimer(main, 1);
        return false;
    };
    Script({[] { headless::AdvanceToNextTimer(); }});
    RunLoop();
    // Set again at 900, the timer is due at 900 + 1000 = 1900; the old due time of 1000 is
    // dropped.
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1900}));
}

TEST_F(Queue, TimerOfADestroyedWindowIsGone) {
    SetTimer(main, 1, 10, nullptr);
    DestroyWindow(main);
    EXPECT_FALSE(headless::AdvanceToNextTimer());
}

TEST_F(Queue, YieldDispatchesNothingAndRemovesNothing) {
    headless::Press(button);
    PostMessage(main, WM_USER, 1, 0);
    MSG msg;
    for (int i = 0; i < 5000; ++i) PeekMessage(&msg, main, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(Log().empty());
    // With no window filter the peek finds the posted message, although the click was queued
    // before it.
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    Script({});
    RunLoop();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"user1", "command5"}));
}

TEST_F(Queue, PeekWithRemoveTakesInOrderAndQuitEndsGetMessage) {
    PostMessage(main, WM_USER, 1, 0);
    PostMessage(main, WM_USER + 1, 2, 0);
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER + 1, WM_USER + 1, PM_REMOVE));  // a filter passes the first by
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    // The quit message was asked for before WM_USER was taken, yet it waits until the posted
    // messages are gone. Its wParam carries the exit code 3, and taking it clears it, so the last
    // peek finds nothing.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(Queue, SendMessageCallsTheProcedureAtOnce) {
    FrameHook() = [](HWND, UINT msg, WPARAM w, LPARAM, LRESULT* r) {
        if (msg != WM_USER) return false;
        *r = static_cast<LRESULT>(w * 2);
        return true;
    };
    // No loop runs here: the hook's *r comes straight back as the result, 21 * 2 = 42.
    EXPECT_EQ(SendMessage(main, WM_USER, 21, 0), 42);
    EXPECT_FALSE(PostMessage(0xFFF0, WM_USER, 0, 0)) << "no such window";
}

TEST_F(Queue, TimerProcedureIsCalledInsteadOfTheWindow) {
    // Static because the timer procedure is a plain function pointer and its lambda cannot
    // capture. It adds the timer's id, so a total of 3 means one call with id 3.
    static int calls;
    calls = 0;
    SetTimer(main, 3, 50, [](HWND, UINT, UINT id, DWORD) { calls += static_cast<int>(id); });
    Script({[] { headless::Advance(50); }});
    RunLoop();
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(Seen().empty());
}

TEST_F(Queue, WaitingWithNothingScriptedIsStuckAndSaysWhere) {
    try {
        MSG msg;
        GetMessage(&msg, 0, 0, 0);
        FAIL() << "GetMessage returned";
    } catch (const headless::Stuck& e) {
        EXPECT_NE(std::string(e.what()).find("\"Main\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("0 modal"), std::string::npos) << e.what();
    }
}

TEST_F(Queue, IdleHookThatDoesNothingIsStuck) {
    int calls = 0;
    headless::SetIdleHook([&] { ++calls; });
    MSG msg;
    EXPECT_THROW(GetMessage(&msg, 0, 0, 0), headless::Stuck);
    // The hook is tried once; when it returns with nothing new to deliver, the wait fails instead
    // of spinning.
    EXPECT_EQ(calls, 1);
}

TEST_F(Queue, InputToADisabledOrHiddenWindowIsIgnored) {
    EnableWindow(button, FALSE);
    headless::Press(button);
    // This step runs after the loop has dealt with the first click, so enabling the button here
    // cannot bring that click back. The second click then meets a button that is enabled but
    // hidden.
    Script({[this] {
        EnableWindow(button, TRUE);
        ShowWindow(button, SW_HIDE);
        headless::Press(button);
    }});
    RunLoop();
    EXPECT_TRUE(Seen().empty());
}

}  // namespace
}  // namespace test

// The end of the session: the main windows are asked, a refusal keeps the
// session (only when asking is allowed), and an end posts the quit message
// whether or not the program did, after which boxes and dialogs are no
// longer shown to anybody.
namespace {

class Session : public test::Layer {};

TEST_F(Session, MainWindowsAreAskedAndTheEndEndsTheLoop) {
    const HWND main = MakeFrame();
    bool refuse = true;
    test::FrameHook() = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_QUERYENDSESSION) return false;
        *r = refuse ? FALSE : TRUE;
        return true;
    };
    const auto told = [&](UINT msg) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const test::Logged& m : test::Log())
            if (m.hwnd == main && m.msg == msg) out.emplace_back(m.wParam, m.lParam);
        return out;
    };
    EXPECT_FALSE(core::EndSession(true));
    EXPECT_EQ(told(WM_QUERYENDSESSION), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}));
    EXPECT_EQ(told(WM_ENDSESSION), (std::vector<std::pair<WPARAM, LPARAM>>{{FALSE, 0}}));
    EXPECT_FALSE(core::SessionEnded());
    // Without a question the refusal does not count.
    test::Log().clear();
    EXPECT_TRUE(core::EndSession(false));
    EXPECT_EQ(told(WM_ENDSESSION), (std::vector<std::pair<WPARAM, LPARAM>>{{TRUE, ENDSESSION_CRITICAL}}));
    EXPECT_EQ(RunLoop(), 0) << "the loop ends though the window posted nothing";
    EXPECT_EQ(MessageBox(main, "Save?", "Q", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(main, "Rescan?", "Q", MB_YESNO), IDNO);
    EXPECT_TRUE(headless::Boxes().empty()) << "nobody is there to answer";
}

// SIGTERM is only noted when it comes; the loop takes it as input and the
// main window hears WM_ENDSESSION without a question that may be refused.
TEST_F(Session, SigtermComesThroughTheLoop) {
    core::WatchEndSignals();
    const HWND main = MakeFrame();
    Script({[] { ::raise(SIGTERM); }});
    EXPECT_EQ(RunLoop(), 0);
    bool ended = false;
    for (const test::Logged& m : test::Log())
        if (m.hwnd == main && m.msg == WM_ENDSESSION) ended = m.wParam == TRUE && m.lParam == ENDSESSION_CRITICAL;
    EXPECT_TRUE(ended);
}

}  // namespace
