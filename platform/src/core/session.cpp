// The end of the session: the desktop's session manager asks whether the
// program may end (WM_QUERYENDSESSION, then WM_ENDSESSION to its main
// windows), and SIGTERM or SIGHUP end it without a question.  A signal is
// only noted when it comes; the program's loop acts on it as input, so it
// never cuts a step (a commit) short.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "core/state.h"

namespace core {

namespace {

int Pipe[2] = {-1, -1};
volatile sig_atomic_t Arrived = 0;

void OnEndSignal(int sig) {
    Arrived = sig;
    if (Pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(Pipe[1], &byte, 1);
    }
}

std::vector<HWND> MainWindows() {
    std::vector<HWND> frames;
    for (HWND h : S().topLevels)
        if (const Window* w = W(h); w && w->kind == Kind::Frame) frames.push_back(h);
    return frames;
}

}  // namespace

void WatchEndSignals() {
    if (Pipe[0] >= 0) return;
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) Pipe[0] = Pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

int EndSignalDescriptor() { return Pipe[0]; }

bool PollEndSignal() {
    if (Arrived == 0) return false;
    Arrived = 0;
    char bytes[64];
    while (Pipe[0] >= 0 && ::read(Pipe[0], bytes, sizeof bytes) > 0) {
    }
    Input in{Input::EndSession};
    in.id = 0;  // no question: the session ends
    QueueInput(std::move(in));
    return true;
}

bool EndQueued() {
    for (const Input& in : S().input)
        if (in.type == Input::EndSession && in.id == 0) return true;
    return false;
}

bool EndSession(bool mayAsk) {
    const LPARAM flags = mayAsk ? 0 : ENDSESSION_CRITICAL;
    const std::vector<HWND> frames = MainWindows();
    std::vector<HWND> asked;
    for (HWND h : frames) {
        if (!IsWindow(h)) continue;
        asked.push_back(h);
        if (SendMessage(h, WM_QUERYENDSESSION, 0, flags) == FALSE && mayAsk) {
            for (HWND a : asked)
                if (IsWindow(a)) SendMessage(a, WM_ENDSESSION, FALSE, flags);
            return false;
        }
    }
    S().sessionEnded = true;
    for (HWND h : asked)
        if (IsWindow(h)) SendMessage(h, WM_ENDSESSION, TRUE, flags);
    // The program ends with the session, whether or not its windows ended it.
    if (!S().quit) PostQuitMessage(0);
    return true;
}

bool SessionEnded() { return S().sessionEnded; }

}  // namespace core
