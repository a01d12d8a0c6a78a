// bench/view.sh: the viewer window on one file, offscreen: the time from
// reading the file to the first painting of the window, and the peak
// memory of the process.
#include <sys/resource.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "prompter.h"
#include "viewwindow.h"

namespace {

class SilentPrompter final : public view::Prompter {
public:
    QString AskSavePath(QWidget*, const QString&) override { return {}; }
    void Report(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }
    bool Ask(QWidget*, const QString&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: view-bench FILE\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SilentPrompter prompter;
    const auto start = std::chrono::steady_clock::now();
    view::ViewWindow window(QString::fromLocal8Bit(argv[1]), prompter);
    if (!window.Load()) return 1;
    window.show();
    window.Text()->repaint();
    QApplication::processEvents();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("shown in %.2f s, peak %ld KB\n", seconds, usage.ru_maxrss);
    return 0;
}
