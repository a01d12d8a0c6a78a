// corvane-pad FILE: the default pager and editor of Corvane.
#include <QApplication>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "padwindow.h"
#include "prompter.h"

namespace {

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
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (const int taken = options ? cli::ToolkitOption(argc, argv, i) : 0) {
            i += taken - 1;
        } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
            return cli::UsageError(kProgram, std::string("unknown option ") + argv[i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 1) return cli::UsageError(kProgram, files.empty() ? "no file named" : "one file at a time");
    const QString path = QString::fromLocal8Bit(files.front());
    cli::EndQuietlyWithoutDisplay(kProgram);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    pad::BoxPrompter prompter;
    pad::PadWindow window(path, prompter);
    if (!window.Load()) return 1;
    window.show();
    return QApplication::exec();
}
