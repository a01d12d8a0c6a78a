// The toolkit ends a program whose display cannot be opened with an abort;
// the user is told instead which display it was, and the program ends with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QString>
#include <QtGlobal>

#include "cli.h"

namespace cli {

namespace {

std::string g_program;
int g_status = 1;
bool g_displayRefused = false;  // the platform said it could not connect
QtMessageHandler g_previous = nullptr;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool platformCategory = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    // The toolkit's own words on the failed connection come before its
    // abort; ours replace both.
    if (platformCategory && text.contains(QLatin1String("connect to display"))) {
        g_displayRefused = true;
        return;
    }
    if (g_displayRefused && platformCategory && text.contains(QLatin1String("Could not load"))) return;
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        if (g_displayRefused)
            std::fprintf(stderr, "%s: %s\n", g_program.c_str(), NoDisplayText().c_str());
        else  // the display may be fine: a plugin or a library is missing
            std::fprintf(stderr, "%s: the windowing toolkit could not start: %s\n", g_program.c_str(), qPrintable(text));
        std::fflush(stderr);
        std::_Exit(g_status);
    }
    if (g_previous) g_previous(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

void EndQuietlyWithoutDisplay(const char* program, int status) {
    g_program = program;
    g_status = status;
    if (!DisplayNamed()) {
        std::fprintf(stderr, "%s: %s\n", program, NoDisplayText().c_str());
        std::exit(status);
    }
    QtMessageHandler previous = qInstallMessageHandler(OnToolkitMessage);
    if (previous != OnToolkitMessage) g_previous = previous;
}

}  // namespace cli
