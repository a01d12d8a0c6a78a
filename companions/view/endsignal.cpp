/*
 * Carries a signal into the event loop through a pipe: the handler writes a byte, the notifier
 * wakes on it, empties the pipe and calls the given function. That function thus runs as ordinary
 * code, free of the limits on signal handlers.
 */
#include "endsignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

namespace view {

namespace {

// A signal only writes a byte; the loop reads it.
int Pipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(Pipe[1], &byte, 1);
}

}  // namespace

void OnEndSignals(QObject* owner, std::function<void()> end) {
    // Both ends are non-blocking: a full pipe cannot stall the handler, and the draining loop ends
    // once the pipe is empty.
    if (Pipe[0] < 0 && ::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [end = std::move(end)] {
        char bytes[64];
        while (::read(Pipe[0], bytes, sizeof bytes) > 0) {
        }
        end();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace view
