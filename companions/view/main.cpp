// corvane-view FILE: the default pager of Corvane, a read-only window on
// one message with its MIME parts decoded.  corvane-view --text FILE prints
// the same view.
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "attachfile.h"
#include "cli.h"
#include "endsignal.h"
#include "messagetext.h"
#include "prompter.h"
#include "viewwindow.h"

namespace {

int PrintText(const char* path) {
    view::RegularFile file;
    mime::Message message;
    std::string why = file.Open(path);
    if (why.empty()) why = mime::ParseMessageAt(file.Descriptor(), message);
    if (!why.empty()) {
        std::fprintf(stderr, "corvane-view: cannot read %s: %s\n", path, why.c_str());
        return 1;
    }
    if (!mime::DecoderError().empty())
        std::fprintf(stderr, "corvane-view: shown undecoded: %s\n", mime::DecoderError().c_str());
    view::WriteTextView(std::cout, std::move(message));
    std::cout.flush();
    return std::cout ? 0 : 1;
}

constexpr const char* kProgram = "corvane-view";
constexpr const char* kUsage =
    "usage: corvane-view FILE\n"
    "       corvane-view --text FILE\n"
    "\n"
    "Shows the message in FILE read-only, its MIME parts decoded: the header\n"
    "fields, the body text and the attachments, which can be saved or opened.\n"
    "\n"
    "      --text     print the same view on standard output, no window\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = cli::StandardOption(argc, argv, kProgram, kUsage)) return *done;
    bool text = false;
    const char* file = nullptr;
    if (const auto wrong = cli::OneFile(argc, argv, kProgram, file, {{"--text", &text}})) return *wrong;
    if (text) return PrintText(file);
    const QString path = QString::fromLocal8Bit(file);
    cli::EndQuietlyWithoutDisplay(kProgram);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    view::BoxPrompter prompter;
    view::ViewWindow window(path, prompter);
    if (!window.Load()) return 1;
    // Ended by a signal, also with a dialog open, the window still removes
    // its copies on the way out.
    view::OnEndSignals(&window, [] { QCoreApplication::exit(0); });
    window.show();
    return QApplication::exec();
}
