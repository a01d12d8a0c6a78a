/*
 * Puts the reason on standard error first, so that it is out whatever becomes of the window, then
 * shows it in a message box if the environment names a display. The QApplication is made for that
 * one box, and the call returns once the box is closed.
 */
#include "report.h"

#include "cli.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mailer {
namespace {

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return false;  // nobody could see the window or close it
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

void ReportFailure(int argc, char** argv, const std::string& reason, int status) {
    std::fprintf(stderr, "corvane-send: %s\n", reason.c_str());
    if (!HasDisplay()) return;
    // Comes before QApplication, whose constructor ends the program itself when it cannot open the
    // display.
    cli::EndQuietlyWithoutDisplay("corvane-send", status);
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Mail not sent"), QString::fromLocal8Bit(reason.c_str()),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace mailer
