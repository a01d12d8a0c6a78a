// corvane-pad FILE: the default pager and editor of Corvane.
#include <QApplication>

#include "cli.h"
#include "padwindow.h"
#include "prompter.h"

namespace {

// Settles the command line first, then opens one pad window on the named file and runs the event
// loop. A cli helper that returns a value has decided the exit status, and main ends with it.
constexpr const char* kProgram = "corvane-pad";
constexpr const char* kUsage =
    "usage: corvane-pad FILE\n"
    "\n"
    "A plain-text window on FILE, which is created on the first save when it\n"
    "does not exist.  Ctrl+S saves; the file keeps its encoding (UTF-8 or\n"
    "Latin-1) and its line ends.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = cli::StandardOption(argc, argv, kProgram, kUsage)) return *done;
    const char* file = nullptr;
    if (const auto wrong = cli::OneFile(argc, argv, kProgram, file)) return *wrong;
    const QString path = QString::fromLocal8Bit(file);
    // Has to run before QApplication is constructed, because Qt aborts the process itself when it
    // finds no usable display.
    cli::EndQuietlyWithoutDisplay(kProgram);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    // Declared before the window, which keeps a reference to it, and so destroyed after it.
    pad::BoxPrompter prompter;
    pad::PadWindow window(path, prompter);
    if (!window.Load()) return 1;
    window.show();
    return QApplication::exec();
}
