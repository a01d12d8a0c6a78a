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

#include "messagetext.h"
#include "prompter.h"
#include "viewwindow.h"

namespace {

// The whole file, or false with errno set.
bool ReadFile(const char* path, std::string& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    struct stat st {};
    bool ok = ::fstat(::fileno(file), &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        // fopen can open a directory for reading, so one is turned away here with an errno that
        // explains it.
        errno = EISDIR;
        ok = false;
    }
    char buffer[65536];
    for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    ok = ok && !std::ferror(file);
    // fclose may change errno, which the caller prints.
    const int error = errno;
    std::fclose(file);
    errno = error;
    return ok;
}

int PrintText(const char* path) {
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        std::fprintf(stderr, "corvane-view: cannot read %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const mime::Message message = mime::ParseMessage(bytes);
    if (!mime::DecoderError().empty())
        std::fprintf(stderr, "corvane-view: shown undecoded: %s\n", mime::DecoderError().c_str());
    std::cout << view::TextView(message);
    std::cout.flush();
    // Output errors such as a full disk may show only at the flush, so the stream is tested after
    // it.
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before QApplication exists, so text output needs no display.
    if (argc == 3 && std::strcmp(argv[1], "--text") == 0) return PrintText(argv[2]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-view"));
    // QApplication takes out the options it knows, so the count below covers only what is left.
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: corvane-view FILE\n       corvane-view --text FILE\n");
        return 2;
    }
    // Declared before the window that is given it, so it is destroyed after the window.
    view::BoxPrompter prompter;
    view::ViewWindow window(args.at(1), prompter);
    // A failed load ends with status 1 before the window is shown; status 2 stands for wrong
    // usage.
    if (!window.Load()) return 1;
    window.show();
    return QApplication::exec();
}
