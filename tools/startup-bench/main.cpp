// corvane-startup-bench MAILBOX: starts the program on the Qt backend with
// MAILBOX as the default user's mailbox, and times it until the main
// window, with the list of every message, has been painted; then ends.
#include <QApplication>
#include <QListView>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "mailbox/mailbox.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point Started;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QListView*>() != nullptr) return w;
    return nullptr;
}

// Once the window exists and the program's loop waits for the first time,
// paint the window and stop the clock; then close it.
void MeasureWhenShown(int* status) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, status] {
        if (hWndMain == 0) return;  // still inside the creation step
        QWidget* window = MainWidget();
        if (window == nullptr) return;
        timer->stop();
        window->grab();  // paints the window, the list's visible lines included
        const QListView* list = window->findChild<QListView*>();
        const int shown = list->model() != nullptr ? list->model()->rowCount() : 0;
        std::printf("start-up %.3f s, %d lines shown of %d messages\n", SecondsSince(Started), shown, MsgCount);
        *status = shown == MsgCount && shown > 0 ? 0 : 1;
        window->close();
    });
    timer->start(5);  // seldom enough not to slow the yields down
}

int Status = 1;

int BenchWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    MeasureWhenShown(&Status);
    WINMAIN(instance, previous, commandLine, show);
    return Status;
}

}  // namespace

int main(int argc, char** argv) {
    Started = Clock::now();
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-startup-bench MAILBOX\n");
        return 2;
    }
    char mailbox[PATH_MAX];
    if (::realpath(argv[1], mailbox) == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    // Settings and the one-copy lock of its own, away from the user's.
    char dir[] = "/tmp/corvane-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 2;
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    ::setenv("TEMP", dir, 1);
    WritePrivateProfileString("Corvane", "USER", "Bench", "corvane.ini");
    WritePrivateProfileString("Bench", "MAILBOX", mailbox, "corvane.ini");
    char* args[] = {argv[0], nullptr};
    const int status = platform::Run(1, args, "corvane", RegisterResources, BenchWinMain);
    const std::string cleanup = std::string(dir);
    std::remove((cleanup + "/corvane/corvane.ini").c_str());
    ::rmdir((cleanup + "/corvane").c_str());
    ::rmdir(cleanup.c_str());
    return status;
}
