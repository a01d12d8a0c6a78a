// corvane-pad FILE: the default pager and editor of Corvane.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "padwindow.h"
#include "prompter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-pad"));
    // Read after QApplication has taken out Qt's own options, such as -style, so two entries mean
    // the program name and one FILE.
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: corvane-pad FILE\n");
        return 2;
    }
    // Declared before the window, which keeps a reference to it.
    pad::BoxPrompter prompter;
    pad::PadWindow window(args.at(1), prompter);
    if (!window.Load()) return 1;
    window.show();
    return QApplication::exec();
}
