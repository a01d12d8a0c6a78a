// corvane-startup-bench MAILBOX: starts the program on the Qt backend with
// MAILBOX as the default user's mailbox, and times it until the main
// window, with the list of every message, has been painted; then ends.
#include <QApplication>
#include <QListView>
#include <QWidget>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "mailbox/mbox.h"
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

int BenchWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    if (!MainInit(instance, previous, commandLine, show)) {
        std::fprintf(stderr, "corvane-startup-bench: the program did not start\n");
        return 1;
    }
    const double created = SecondsSince(Started);
    QApplication::processEvents();
    QWidget* window = MainWidget();
    if (window == nullptr) {
        std::fprintf(stderr, "corvane-startup-bench: no main window with a list\n");
        return 1;
    }
    window->grab();  // paints the window, the list's visible lines included
    QListView* list = window->findChild<QListView*>();
    const int shown = list->model() != nullptr ? list->model()->rowCount() : 0;
    const double painted = SecondsSince(Started);
    std::printf("start-up %.3f s (window made %.3f s), %d lines shown of %d messages\n", painted, created, shown,
                MsgCount);
    return shown == MsgCount && shown > 0 ? 0 : 1;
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
