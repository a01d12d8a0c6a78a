// The modal services: message boxes, the beep, the wait cursor, help,
// starting programs, and the dialog font and frame sizes.
#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>

#include "qt/qtbackend.h"
#include "qt/qtfit.h"
#include "qt/qtframe.h"
#include "qt/qthelp.h"
#include "qt/qttext.h"

namespace qtui {

namespace {

QMessageBox::Icon BoxIcon(UINT flags) {
    switch (flags & MB_ICONMASK) {
        case MB_ICONHAND: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONASTERISK: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

struct BoxButton {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<BoxButton> BoxButtons(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        default: return {{QMessageBox::Ok, IDOK}};
    }
}

// Escape answers a box with its last button: Cancel, No, or its only OK.
const BoxButton& EscapeButton(const std::vector<BoxButton>& buttons) { return buttons.back(); }

}  // namespace

// The window a box answers when its owner is none or not shown: the dialog
// that runs (the innermost), else the program's main window, so that the
// box opens over it and not somewhere on the screen.
QWidget* QtBackend::BoxOwnerFallback() const {
    QWidget* dialog = nullptr;
    QWidget* frame = nullptr;
    for (HWND top : core::TopLevels()) {
        core::WindowView view;
        if (!core::View(top, &view) || !view.visible) continue;
        QWidget* widget = WidgetOf(top);
        if (!widget || !widget->isVisible()) continue;
        if (view.kind == core::Kind::Dialog && view.modal) dialog = widget;  // the last is the innermost
        else if (view.kind == core::Kind::Frame && !frame) frame = widget;
    }
    return dialog ? dialog : frame;
}

int QtBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    Flush();
    // The end came before the box (a signal just after the start, while the
    // program had yet to reach its loop): nobody is asked, the box is
    // answered as Escape answers it, and the program ends at its loop.  A
    // signal while the box is up puts it away the same way.
    core::PollEndSignal();
    if (core::EndQueued()) return EscapeButton(BoxButtons(flags)).id;
    QWidget* parent = TopWidgetOf(owner);
    if (!parent || !parent->isVisible()) parent = BoxOwnerFallback();
    QMessageBox box(parent);
    // A box is answered, not put away: a close button only, as dialogs have.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    box.setWindowTitle(ToQt(caption.empty() ? std::string("Error") : caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQt(text));
    box.setIcon(BoxIcon(flags));
    const std::vector<BoxButton> buttons = BoxButtons(flags);
    QMessageBox::StandardButtons all;
    for (const BoxButton& b : buttons) all |= b.button;
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front().button);
    const BoxButton& escape = EscapeButton(buttons);
    box.setEscapeButton(escape.button);
    // Over an owner that a dialog disabled, the box holds every window, that
    // dialog too: the program answers nothing else until the box is answered.
    const auto owning = shown_.find(TopLevelOf(owner));
    const bool ownerEnabled = owning == shown_.end() || owning->second.enabled;
    // Qt's Wayland plugin gives a window-modal window no title bar, and so
    // no caption: there the box holds the program's every window instead.
    const bool windowModal = parent && ownerEnabled && !OnWayland();
    box.setWindowModality(windowModal ? Qt::WindowModal : Qt::ApplicationModal);
    const bool wait = waitCursor_;
    if (wait) QApplication::restoreOverrideCursor();  // the user answers with the arrow
    const QPointer<QMessageBox> outer = std::exchange(box_, &box);
    bool putBack = false;
    ShowAgainWhenMinimized(&box, &putBack);
    do {
        putBack = false;
        box.exec();
    } while (putBack && !box.clickedButton() && !core::EndQueued());
    box_ = outer;
    if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
    const QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
    for (const BoxButton& b : buttons) {
        if (b.button == chosen) return b.id;
    }
    return escape.id;
}

// ------------------------------------------------------------ services

void QtBackend::Beep() { QApplication::beep(); }

void QtBackend::CursorChanged(HCURSOR, bool wait) {
    if (wait && !waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    } else if (!wait && waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
}

bool QtBackend::WinHelp(HWND window, const std::string& file, UINT command, const std::string& key) {
    if (command == HELP_QUIT) {
        help_.reset();
        return true;
    }
    if (command != HELP_INDEX && command != HELP_KEY) return false;
    ApplyPending();  // placed beside the window where it is now
    if (!help_) {
        help_ = std::make_unique<HelpWindow>(file);
        PlaceBeside(help_.get(), TopWidgetOf(window));
    }
    const bool shown = command == HELP_INDEX ? help_->ShowIndex() : help_->ShowKey(key);
    help_->show();
    help_->raise();
    help_->activateWindow();
    return shown;
}

// A window of the backend's own goes to the right of the program's window
// when the screen has room there, else over it.
void QtBackend::PlaceBeside(QWidget* window, const QWidget* beside) const {
    if (!beside || !beside->isVisible() || !beside->screen()) return;
    const QRect room = beside->screen()->availableGeometry();
    const QRect next = beside->frameGeometry();
    const QSize outer = window->size().grownBy(wmFrame_);
    QPoint at(next.right() + 1, next.top());  // frame corners, as move() takes them
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - outer.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - outer.height())));
    window->move(at);
}

UINT QtBackend::Exec(const std::string& commandLine, const std::vector<std::string>& argv, int) {
    const std::vector<std::string> words = argv.empty() ? core::SplitCommandLine(commandLine) : argv;
    if (words.empty()) return 2;  // no program: "file not found"
    int pid = 0;
    return core::StartProgram(words, &pid);
}

QFont QtBackend::DialogFont(const std::string&, int) const {
    // "System", "Helv" and any other dialog font: the desktop's own font,
    // which the controls use too, so that texts fit their templates.
    return QApplication::font();
}

void QtBackend::DialogBaseUnits(const std::string& face, int pointSize, int* charWidth, int* charHeight) {
    const QFont font = DialogFont(face, pointSize);
    *charWidth = AverageCharWidth(font);
    *charHeight = QFontMetrics(font).height();
}

// The non-client parts that are ours: the menu bar.  The window manager's
// frame lies outside the windows' rectangles: it is known only once a window
// is shown, and the metrics must not change under windows already made, as
// their client areas are reckoned from them.
void QtBackend::FrameMetrics(DWORD, bool hasMenu, int* left, int* top, int* right, int* bottom) {
    *left = 0;
    *top = hasMenu ? menuHeight_ : 0;
    *right = 0;
    *bottom = 0;
}

}  // namespace qtui
