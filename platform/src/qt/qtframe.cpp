/*
 * Qt-side windows that pass what the user does to their frames on to the core as queued input
 * instead of acting on it. Closing, minimizing and restoring become SysCmd inputs, and a frame's
 * place becomes a Placed input. State changes pass two checks first: Host::Applying() drops those
 * made while widgets are being synced, and StateEchoes drops late reports of changes the backend
 * asked for. ShowMinimized has to be the way to minimize or restore from code, since it records
 * the expected echo.
 */
#include "qt/qtframe.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

namespace qtui {

namespace {

void ReportClose(Host& host, HWND window) {
    core::Input input{core::Input::SysCmd};
    input.hwnd = window;
    input.id = SC_CLOSE;
    host.Queue(std::move(input));
}

}  // namespace

namespace {
// An echo comes within this time or not at all.
constexpr auto kEchoTime = std::chrono::milliseconds(1000);
}  // namespace

void StateEchoes::Expect(bool minimized) { expected_.emplace_back(minimized, Clock::now()); }

// Entries are in time order, so the stale ones are all at the front. A match also drops the older
// entries before it: with minimize, restore, minimize expected, a restore report removes the first
// two and leaves the last minimize.
bool StateEchoes::Echo(bool minimized) {
    const Clock::time_point now = Clock::now();
    while (!expected_.empty() && now - expected_.front().second > kEchoTime) expected_.pop_front();
    for (auto it = expected_.begin(); it != expected_.end(); ++it) {
        if (it->first == minimized) {
            expected_.erase(expected_.begin(), std::next(it));
            return true;
        }
    }
    return false;
}

void ShowMinimized(QWidget* window, bool minimized) {
    // Recorded before the call below, since the state change may be delivered while that call is
    // still running.
    if (auto* frame = qobject_cast<FrameWindow*>(window)) frame->Echoes().Expect(minimized);
    if (auto* dialog = qobject_cast<DialogWindow*>(window)) dialog->Echoes().Expect(minimized);
    if (minimized) {
        window->showMinimized();
    } else {
        window->showNormal();
    }
}

void ShowAgainWhenMinimized(QWidget* window, bool* putBack) {
    if (!OnWayland()) return;
    window->winId();  // its QWindow, made now
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    QObject::connect(handle, &QWindow::windowStateChanged, window, [window, putBack](Qt::WindowState state) {
        if (state != Qt::WindowMinimized) return;
        if (putBack) *putBack = true;
        // Hidden on a later turn of the loop, not from within the window's own state signal; with
        // the window as context, the timer does nothing once it is destroyed.
        QTimer::singleShot(0, window, [window] { window->hide(); });
    });
}

void ReportWindowState(Host& host, HWND window, bool minimized) {
    if (host.Applying()) return;
    core::WindowView view{};
    // Nothing is queued when the core already has this state, so a change between normal and
    // maximized sends no restore.
    if (!core::View(window, &view) || view.iconic == minimized) return;
    core::Input input{core::Input::SysCmd};
    input.hwnd = window;
    input.id = minimized ? SC_MINIMIZE : SC_RESTORE;
    host.Queue(std::move(input));
}

FrameWindow::FrameWindow(HWND window, Host& host)
    : QWidget(nullptr, Qt::Window), window_(window), host_(host),
      menuBar_(new QMenuBar(this)), client_(new QWidget(this)) {
    menuBar_->setNativeMenuBar(false);  // the menu belongs to the window, at its top
    menuBar_->hide();
    client_->setAutoFillBackground(true);
}

void FrameWindow::SetMenuHeight(int height) {
    menuHeight_ = height;
    menuBar_->setVisible(height > 0);
    Arrange();
}

void FrameWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange();
    ReportPlace();
}

void FrameWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    ReportPlace();
}

void FrameWindow::ReportPlace() {
    // A drag's many events share one queued report, which reads the position when it runs and so
    // carries the latest.
    if (placeReport_) return;
    placeReport_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            placeReport_ = false;
            if (!isVisible() || isMinimized()) return;
            core::Input input{core::Input::Placed};
            input.hwnd = window_;
            const QPoint at = pos();  // the frame's corner, as the core has it
            // Right and bottom are exclusive: a 400 by 300 window at (100, 50) gives {100, 50,
            // 500, 350}.
            input.rect = RECT{at.x(), at.y(), at.x() + width(), at.y() + height()};
            input.id = isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
            host_.Queue(std::move(input));
        },
        Qt::QueuedConnection);
}

void FrameWindow::Arrange() {
    menuBar_->setGeometry(0, 0, width(), menuHeight_);
    // A window 20 high with a menu of 24 gets a client of height 0, not -4.
    client_->setGeometry(0, menuHeight_, width(), std::max(0, height() - menuHeight_));
}

void FrameWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open until the program answers SC_CLOSE.
    event->ignore();
    ReportClose(host_, window_);
}

void FrameWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent even while the host is applying, unlike the minimize or restore command below.
    if (event->type() == QEvent::WindowStateChange) ReportPlace();
    if (event->type() != QEvent::WindowStateChange || host_.Applying()) return;
    if (!echoes_.Echo(isMinimized())) ReportWindowState(host_, window_, isMinimized());
}

DialogWindow::DialogWindow(HWND window, Host& host, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      window_(window), host_(host) {
    setSizeGripEnabled(false);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    ReportClose(host_, window_);
}

void DialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Connected on the first show only; each later show would add another handler.
    if (!std::exchange(watched_, true)) ShowAgainWhenMinimized(this);
}

void DialogWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || host_.Applying()) return;
    if (!echoes_.Echo(isMinimized())) ReportWindowState(host_, window_, isMinimized());
}

ChildPane::ChildPane(DWORD style, QWidget* parent) : QFrame(parent) {
    if (style & WS_BORDER) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
}

}  // namespace qtui
