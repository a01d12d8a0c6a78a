// The message queue: posted messages first, then the user's input, then
// the icons to paint, then the timers; WM_QUIT ends the loop.  Input is
// taken by the program's loop as an internal message and acted on when the
// loop dispatches it, so program code runs only from dispatch.
#include <algorithm>
#include <cstdint>

#include "core/state.h"

namespace core {

namespace {
constexpr UINT kInputMessage = 0x03F0;  // private: user input waiting for dispatch
constexpr unsigned kYieldEvery = 1000;  // a yield lets the backend breathe this rarely
// The most inputs kept between being taken from the queue and being dispatched.
constexpr std::size_t kTakenKept = 64;

// Both bounds are included, and 0 with 0 lets every message through.
bool InRange(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

bool ForWindow(HWND filter, HWND h) { return filter == 0 || h == filter || IsDescendant(filter, h); }

bool TakePosted(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    // Takes the oldest match; messages passed over stay where they are, in their order.
    auto& posted = S().posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!ForWindow(filter, it->hwnd) || !InRange(it->message, min, max)) continue;
        *out = *it;
        if (remove) posted.erase(it);
        return true;
    }
    return false;
}

bool TakeInput(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    State& s = S();
    // Only the front input is looked at. One that does not fit the filter holds back those behind
    // it, so the user's actions are never reordered.
    if (s.input.empty() || !InRange(kInputMessage, min, max) || !ForWindow(filter, s.input.front().hwnd))
        return false;
    *out = MSG{};
    out->hwnd = s.input.front().hwnd;
    out->message = kInputMessage;
    out->time = static_cast<DWORD>(B().NowMs());
    if (remove) {
        // The message carries only this serial number, by which DispatchMessage finds the input
        // again. A look without removal gives no number and leaves the input queued.
        out->wParam = ++s.inputSerial;
        s.taken.push_back(TakenInput{out->wParam, std::move(s.input.front())});
        s.input.pop_front();
        // A loop that takes messages without dispatching them would pile inputs up; at the 65th
        // the oldest is dropped, and its message then does nothing.
        if (s.taken.size() > kTakenKept) s.taken.pop_front();
    }
    return true;
}

bool TakeIconPaint(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    if (!InRange(WM_PAINTICON, min, max)) return false;
    for (HWND h : S().topLevels) {
        Window* w = W(h);
        if (!w || !w->iconic || !w->visible || !w->iconPaintPending || !ForWindow(filter, h)) continue;
        *out = MSG{};
        out->hwnd = h;
        out->message = WM_PAINTICON;
        // The flag itself is the message, so several requests before this point give one
        // WM_PAINTICON.
        if (remove) w->iconPaintPending = false;
        return true;
    }
    return false;
}

// One WM_TIMER a timer, however many periods passed; the timer keeps its
// phase.
bool TakeTimer(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    State& s = S();
    if (s.timers.empty() || !InRange(WM_TIMER, min, max)) return false;
    std::uint64_t now = B().NowMs();
    Timer* best = nullptr;
    // The timer longest overdue wins, so a fast one cannot starve the others; on a tie the one set
    // first goes.
    for (Timer& t : s.timers)
        if (t.due <= now && ForWindow(filter, t.hwnd) && (!best || t.due < best->due)) best = &t;
    if (!best) return false;
    *out = MSG{};
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    out->lParam = reinterpret_cast<LPARAM>(best->proc);
    out->time = static_cast<DWORD>(now);
    if (remove) {
        // A period of 0 counts as 1, which also keeps the division below from dividing by zero.
        std::uint64_t period = std::max<UINT>(best->period, 1);
        // Due at 1000 with period 100 and now 1350: 350 / 100 * 100 + 100 = 400, so the next is
        // due at 1400 and the missed ones are skipped.
        best->due += (now - best->due) / period * period + period;
    }
    return true;
}

bool Take(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    State& s = S();
    if (TakePosted(out, filter, min, max, remove)) return true;
    // Quit comes after all posted messages that fit the filter but before any waiting input, and
    // only a call for all windows sees it.
    if (s.quit && filter == 0 && InRange(WM_QUIT, min, max)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(s.quitCode);
        // Taken once; a loop that goes on after it waits for messages as before.
        if (remove) s.quit = false;
        return true;
    }
    return TakeInput(out, filter, min, max, remove) || TakeIconPaint(out, filter, min, max, remove) ||
           TakeTimer(out, filter, min, max, remove);
}

std::uint64_t NextTimerDue(HWND filter) {
    // Stays at the largest value when no timer fits, so that the wait has no timer to end it.
    std::uint64_t due = UINT64_MAX;
    for (const Timer& t : S().timers)
        if (ForWindow(filter, t.hwnd)) due = std::min(due, t.due);
    return due;
}

}  // namespace

// Timers are left out: a true answer means that something is waiting already, not that something
// will fall due.
bool QueueHasWork() {
    State& s = S();
    if (!s.posted.empty() || !s.input.empty() || s.quit) return true;
    for (HWND h : s.topLevels) {
        const Window* w = W(h);
        if (w && w->iconic && w->visible && w->iconPaintPending) return true;
    }
    return false;
}

void KillTimersOf(HWND h) {
    auto& t = S().timers;
    // remove_if keeps the rest in their order, which TakeTimer uses to settle ties.
    t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer& x) { return x.hwnd == h; }), t.end());
}

void PurgeMessagesOf(HWND h) {
    auto& p = S().posted;
    p.erase(std::remove_if(p.begin(), p.end(), [h](const MSG& m) { return m.hwnd == h; }), p.end());
}

// Only queues; nothing happens to the window until the loop dispatches the input and ActOnInput
// runs.
void QueueInput(Input in) { S().input.push_back(std::move(in)); }

// A window takes the user's input only when it and every window it sits in
// are shown and enabled.
static bool Reachable(HWND h) {
    // Climbs to the window without a parent and says yes only there; a parent that can no longer
    // be found ends the loop with no.
    for (Window* w = W(h); w; w = W(w->parent)) {
        if (!w->visible || !w->enabled || w->destroying) return false;
        if (!w->parent) return true;
    }
    return false;
}

void ActOnInput(const Input& in) {
    State& s = S();
    // The four kinds up to Placed are handled before the window is looked up, so they work even
    // while the target is disabled or hidden.
    if (in.type == Input::CopyData) {
        HWND main = FirstTopLevelFrame();
        if (!main) return;
        // The structure points straight into the input's text, so the receiver must copy what it
        // wants to keep before it returns.
        COPYDATASTRUCT data{in.id, static_cast<DWORD>(in.text.size()), const_cast<char*>(in.text.data())};
        SendMessage(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        return;
    }
    if (in.type == Input::Activate) {
        if (HWND main = FirstTopLevelFrame()) {
            // Back from its icon to its size before (maximized stays so).
            ShowWindow(main, IsIconic(main) ? SW_RESTORE : SW_SHOW);
            BringWindowToTop(main);
            // Raised after the main window, so that the innermost modal window ends up above it.
            if (!s.modal.empty()) BringWindowToTop(s.modal.back());
        }
        B().AnsweredOtherCopy(in.text);  // shown or not, that start is over
        return;
    }
    if (in.type == Input::EndSession) {
        EndSession(in.id != 0);
        return;
    }
    if (in.type == Input::Placed) {  // whether or not the window takes input now
        UserPlaced(in.hwnd, in.rect, in.id == SIZE_MAXIMIZED);
        return;
    }
    Window* w = W(in.hwnd);
    // Checked at dispatch and not when queued, since the window may have been closed or disabled
    // in between.
    if (!w || !Reachable(in.hwnd)) return;
    // A command or key may come in either field; index is used when id is 0.
    UINT id = in.id ? in.id : static_cast<UINT>(in.index);
    switch (in.type) {
    case Input::Click:
        // A button takes the whole click itself; for other windows a click only moves the focus.
        if (w->kind == Kind::Button) ButtonUserClick(*w);
        else if (CanTakeFocus(*w)) SetFocus(in.hwnd);  // a click into a field or a list
        break;
    case Input::SetText: EditUserText(*w, in.text); break;
    case Input::Focus:
        if (CanTakeFocus(*w)) SetFocus(in.hwnd);
        break;
    case Input::Select:
    case Input::SelectRange: ListUserSelect(*w, in); break;
    case Input::DblClk: ListUserDoubleClick(*w, in); break;
    case Input::Menu: {
        bool found = false;
        HMENU menu = GetMenu(in.hwnd);
        // Sent only if the menu has the item and it is enabled now, whatever it was when the user
        // chose it.
        if (menu && MenuCommandEnabled(menu, in.id, &found) && found)
            SendMessage(in.hwnd, WM_COMMAND, in.id, 0);
        break;
    }
    case Input::MenuOpen:
        SendMessage(in.hwnd, WM_INITMENU, GetMenu(in.hwnd), 0);
        break;
    case Input::SysCmd: SendMessage(in.hwnd, WM_SYSCOMMAND, id, 0); break;
    case Input::Key:
        // A list box offers the key to its parent; keys for any other window go through the dialog
        // handling.
        if (w->kind == Kind::ListBox) ListUserKey(*w, static_cast<WORD>(id));
        else DialogKey(in.hwnd, static_cast<int>(id));
        break;
    // These returned above; they are listed so that the switch names every type.
    case Input::Activate:
    case Input::CopyData:
    case Input::EndSession:
    case Input::Placed: break;
    }
}

}  // namespace core

using namespace core;

BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) {
    MSG local;
    // A caller may pass null to run the loop without seeing the message.
    if (!msg) msg = &local;
    while (true) {
        PollEndSignal();
        if (Take(msg, hwnd, min, max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // Sleeps until input or the next timer for this filter; waking with nothing to take just
        // goes round again. A false answer ends the loop as WM_QUIT would, without setting the
        // quit flag.
        if (!B().WaitForInput(NextTimerDue(hwnd))) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            return FALSE;
        }
    }
}

// PM_NOREMOVE is the program's yield, called once per line of a mailbox:
// it must cost next to nothing while the queue is empty.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    State& s = S();
    MSG local;
    if (!msg) msg = &local;
    bool look = false;
    // On every 1000th call the backend gets its turn and the whole queue is looked at.
    if (++s.yieldCount >= kYieldEvery) {
        s.yieldCount = 0;
        B().Yield();
        look = true;
    }
    bool removing = (remove & PM_REMOVE) != 0;
    // The quick way out leaves out icon paints and timers, so a yielding program may learn of
    // those only on the 1000th call. With PM_REMOVE the full look is always made.
    if (!removing && !look && s.posted.empty() && s.input.empty() && !s.quit) return FALSE;
    return Take(msg, hwnd, min, max, removing) ? TRUE : FALSE;
}

// There is nothing to translate: typed text arrives as an input of its own, which ActOnInput hands
// to the edit field.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    State& s = S();
    switch (msg->message) {
    case kInputMessage: {
        auto it = std::find_if(s.taken.begin(), s.taken.end(),
                               [msg](const TakenInput& t) { return t.serial == msg->wParam; });
        if (it == s.taken.end()) return 0;
        Input in = std::move(it->input);
        // Moved out and erased before acting, because ActOnInput can run program code that
        // dispatches further messages and changes this list.
        s.taken.erase(it);
        ActOnInput(in);
        return 0;
    }
    case WM_PAINTICON:
        PaintIconic(msg->hwnd);
        return 0;
    case WM_TIMER:
        // A timer with a procedure calls it directly, even with no window; one without goes on as
        // a plain WM_TIMER to its window.
        if (msg->lParam) {
            reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, static_cast<UINT>(msg->wParam),
                                                      msg->time);
            return 0;
        }
        break;
    }
    // The window may have gone since the message was taken.
    if (!W(msg->hwnd)) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A message for no window is accepted; a handle that names no window is refused.
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(B().NowMs());
    S().posted.push_back(m);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    // Tested before the lookup, since this handle belongs to no window of this process. The first
    // test keeps a zero handle from matching.
    if (hwnd && hwnd == s.otherCopyWindow) {
        // The other copy's window lives in another process: only bytes cross.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (message != WM_COPYDATA || !data || (data->cbData && !data->lpData)) return FALSE;
        const std::string bytes(static_cast<const char*>(data->lpData), data->cbData);
        return B().HandFirstCopy(s.programName, data->dwData, bytes) ? TRUE : FALSE;
    }
    Window* w = W(hwnd);
    if (!w || !w->proc) return 0;
    // Called at once, ahead of everything queued, and the caller gets the procedure's own answer.
    return w->proc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    State& s = S();
    // A flag and not a posted message, so it cannot overtake posted ones; a second call only
    // replaces the exit code.
    s.quit = true;
    s.quitCode = exitCode;
}

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc) {
    State& s = S();
    if (hwnd && !IsWindow(hwnd)) return 0;
    if (!hwnd) {
        // A timer of no window is named by the layer.
        id = 1;
        while (std::any_of(s.timers.begin(), s.timers.end(),
                           [id](const Timer& t) { return t.hwnd == 0 && t.id == id; }))
            ++id;
    }
    std::uint64_t due = B().NowMs() + std::max<UINT>(elapseMs, 1);
    for (Timer& t : s.timers) {
        // Setting a timer again restarts it with the new period and procedure instead of adding a
        // second one.
        if (t.hwnd == hwnd && t.id == id) {
            t.period = elapseMs;
            t.due = due;
            t.proc = proc;
            // 0 means failure, so a timer whose id is 0 answers TRUE.
            return id ? id : TRUE;
        }
    }
    s.timers.push_back(Timer{hwnd, id, elapseMs, due, proc});
    return id ? id : TRUE;
}

BOOL KillTimer(HWND hwnd, UINT id) {
    auto& t = S().timers;
    // Window and id must both match; a timer of no window is found under 0 and the id that
    // SetTimer returned.
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}
