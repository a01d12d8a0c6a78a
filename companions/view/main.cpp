// corvane-view FILE: the default pager of Corvane, a read-only window on
// one message with its MIME parts decoded.  corvane-view --text FILE prints
// the same view.
#include <QApplication>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>

#include "attachfile.h"
#include "messagetext.h"
#include "prompter.h"
#include "viewwindow.h"

namespace {

int PrintText(const char* path) {
    std::string bytes;
    if (const std::string why = view::ReadRegularFile(path, bytes); !why.empty()) {
        std::fprintf(stderr, "corvane-view: cannot read %s: %s\n", path, why.c_str());
        return 1;
    }
    const mime::Message message = mime::ParseMessage(bytes);
    if (!mime::DecoderError().empty())
        std::fprintf(stderr, "corvane-view: shown undecoded: %s\n", mime::DecoderError().c_str());
    std::cout << view::TextView(message);
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--text") == 0) return PrintText(argv[2]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-view"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: corvane-view FILE\n       corvane-view --text FILE\n");
        return 2;
    }
    view::BoxPrompter prompter;
    view::ViewWindow window(args.at(1), prompter);
    if (!window.Load()) return 1;
    window.show();
    return QApplication::exec();
}
