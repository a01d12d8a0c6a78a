// corvane-startup-bench [--refresh] MAILBOX: starts the program on the Qt
// backend with MAILBOX as the default user's mailbox, and times it until
// the main window first shows and until it has been painted with the list
// of every message; then ends.
//
// With --refresh it goes on, once the list is full, with what a user meets
// on a large mailbox, each step timed to the repainted window: a new-mail
// tick that finds nothing new, a tick after 1 message was appended to
// MAILBOX, one after 1,000 more, and the refresh that Reload answered No
// makes on the unchanged file.  MAILBOX grows: give it a copy.
#include <QApplication>
#include <QAbstractItemView>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#if __has_include("mailbox/mailbox.h")
#include "mailbox/mailbox.h"
#else
#include "mailbox/mbox.h"  // the tree before the mailbox module had one header, for figures of before
#endif
#include "resources/resources.h"
#include "shell/globals.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point Started;
bool FirstShown = false;
bool RefreshSteps = false;
std::string Mailbox;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

QWidget* MainWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QAbstractItemView*>() != nullptr) return w;
    return nullptr;
}

int ListRows(QWidget* window) {
    const QAbstractItemView* list = window->findChild<QAbstractItemView*>();
    return list->model() != nullptr ? list->model()->rowCount() : 0;
}

bool Append(int messages) {
    std::FILE* f = std::fopen(Mailbox.c_str(), "ab");
    if (f == nullptr) return false;
    for (int i = 0; i < messages; ++i)
        std::fprintf(f,
                     "From bench@example.org Mon Jan 13 10:20:30 1992\n"
                     "Date: Mon, 13 Jan 92 10:20:30 +0000\n"
                     "From: Bench Mark <bench@example.org>\n"
                     "Subject: appended message %d\n\n"
                     "A line of the body.\nAnother line.\n\n",
                     i + 1);
    return std::fclose(f) == 0;
}

void Tick() { SendMessage(hWndMain, WM_TIMER, 1, 0); }
void ReloadNo() { InitMbox(hWndList, Mailbox, 1); }

// The steps after start-up, one a turn of the program's loop: a step runs,
// the loop hands its changes to the widgets, and the next turn paints the
// window and stops that step's clock.
struct Step {
    const char* name;
    int append;  // messages appended before it
    void (*run)();
    int more;    // messages the list must hold more than before
};
const Step kSteps[] = {
    {"tick, nothing new", 0, Tick, 0},
    {"tick after 1 new message", 1, Tick, 1},
    {"tick after 1000 new messages", 1000, Tick, 1001},
    {"reload no, unchanged", 0, ReloadNo, 1001},
};

void RunRefreshSteps(QWidget* window, int* status) {
    auto* timer = new QTimer(QCoreApplication::instance());
    auto step = std::make_shared<std::size_t>(0);
    auto running = std::make_shared<bool>(false);
    auto started = std::make_shared<Clock::time_point>();
    auto ran = std::make_shared<double>(0);
    const int before = MsgCount;
    *status = 0;
    QObject::connect(timer, &QTimer::timeout, [=] {
        const Step& s = kSteps[*step];
        if (!*running) {
            if (s.append > 0 && !Append(s.append)) *status = 1;
            *started = Clock::now();
            *running = true;
            s.run();
            *ran = SecondsSince(*started);
            return;
        }
        window->grab();
        const double took = SecondsSince(*started);
        const bool right = MsgCount == before + s.more && ListRows(window) == MsgCount;
        if (!right) *status = 1;
        std::printf("%s %.4f s%s, of which the program's step %.4f s\n", s.name, took, right ? "" : " (WRONG COUNT)",
                    *ran);
        *running = false;
        if (++*step == std::size(kSteps)) {
            timer->stop();
            std::fflush(stdout);
            window->close();
        }
    });
    timer->start(0);
}

// The clock stops when the window first shows (a program that shows its
// window only after indexing shows it full) and when it has been painted
// with every line, after the creation step.
void MeasureWhenShown(int* status) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, status] {
        QWidget* window = MainWidget();
        if (window == nullptr) return;
        if (!FirstShown) {
            FirstShown = true;
            window->grab();
            std::printf("first window %.3f s\n", SecondsSince(Started));
        }
        if (hWndMain == 0) return;  // still inside the creation step
        const QAbstractItemView* list = window->findChild<QAbstractItemView*>();
        const int shown = ListRows(window);
        if (!list->isVisible() || shown != MsgCount || shown == 0) return;  // still indexing
        timer->stop();
        window->grab();  // paints the window, the list's visible lines included
        std::printf("start-up %.3f s, %d lines shown of %d messages\n", SecondsSince(Started), shown, MsgCount);
        *status = 0;
        std::fflush(stdout);
        if (RefreshSteps)
            RunRefreshSteps(window, status);
        else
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
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--refresh") == 0) {
        RefreshSteps = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: corvane-startup-bench [--refresh] MAILBOX\n");
        return 2;
    }
    char mailbox[PATH_MAX];
    if (::realpath(argv[arg], mailbox) == nullptr) {
        std::perror(argv[arg]);
        return 2;
    }
    Mailbox = mailbox;
    // Settings and the one-copy lock of its own, away from the user's.
    char dir[] = "/tmp/corvane-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 2;
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    ::setenv("XDG_STATE_HOME", dir, 1);
    ::setenv("TEMP", dir, 1);
    WritePrivateProfileString("Corvane", "USER", "Bench", "corvane.ini");
    WritePrivateProfileString("Corvane", "PROMPT", "No", "corvane.ini");  // a tick refreshes without asking
    WritePrivateProfileString("Bench", "MAILBOX", mailbox, "corvane.ini");
    char* args[] = {argv[0], nullptr};
    const int status = platform::Run(1, args, "corvane", RegisterResources, BenchWinMain);
    const std::string cleanup = std::string(dir);
    std::remove((cleanup + "/corvane/corvane.ini").c_str());
    ::rmdir((cleanup + "/corvane").c_str());
    ::rmdir(cleanup.c_str());
    return status;
}
