// The event loop as the program runs it: waiting for input, yields, the
// widgets shown once placed, modal dialogs, and the user's input filtered
// and queued for the core.
#include <algorithm>
#include <climits>
#include <utility>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "qt/qtbackend.h"
#include "qt/qtcontrols.h"
#include "qt/qtframe.h"
#include "qt/qtkinds.h"
#include "qt/qtlist.h"
#include "qt/qtsingle.h"
#include "qt/qtx11.h"

namespace qtui {

namespace {

constexpr int kYieldMs = 10;          // a yield lets the display breathe this long at most
// and at most this often: a long piece of work yields every few lines,
// far more often than a screen shows anything new.
constexpr std::uint64_t kYieldGapNs = 10'000'000;

}  // namespace

void QtBackend::Flush() {
    ApplyPending();
    for (HWND list : std::exchange(dirtyLists_, {})) {
        const auto found = shown_.find(list);
        if (found == shown_.end()) continue;
        if (auto* box = qobject_cast<ListBox*>(found->second.widget)) box->Sync();
    }
    ShowPending();
    if (!startupToEnd_.empty()) EndStartupWhenShown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window back from its icon asks to be activated once it is on the
// screen again, as of Qt's own last time: the startup is ended after that,
// so that the launch's time is the last word, or after a second at most
// (a window manager that does not show it leaves the launcher waiting no
// longer).
void QtBackend::EndStartupWhenShown() {
    QWidget* shown = WidgetOf(GetActiveWindow());
    if (shown) shown = shown->isVisible() ? shown->window() : nullptr;
    const bool onScreen = !shown || (shown->windowHandle() && shown->windowHandle()->isExposed());
    if (!onScreen && startupUntil_ == 0) {
        startupUntil_ = NowMs() + kStartupWaitMs;
        QTimer::singleShot(kStartupWaitMs, this, [] {});  // a wake for the loop, which comes back here
    }
    if (!onScreen && NowMs() < startupUntil_) return;
    startupUntil_ = 0;
    EndStartup(shown, std::exchange(startupToEnd_, {}));
}

void QtBackend::ShowPending() {
    std::vector<HWND> waiting;
    for (const auto& [window, shown] : shown_) {
        if (shown.topLevel && shown.widget && !shown.widget->isVisible()) waiting.push_back(window);
    }
    for (HWND window : waiting) {
        core::WindowView view{};
        const auto found = shown_.find(window);
        if (found != shown_.end() && core::View(window, &view) && view.visible) Show(window, found->second);
    }
}

void QtBackend::Show(HWND window, Shown& shown) {
    core::WindowView view{};
    if (!core::View(window, &view) || !shown.widget) return;
    Guard guard(*this);
    QWidget* widget = shown.widget;
    ApplyGeometry(window, shown, view);  // placed now, beside its owner as it is now
    const QScreen* screen = QGuiApplication::screenAt(widget->pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // On the screen whole, frame and all, as far as it fits.
        const QRect room = screen->availableGeometry().marginsRemoved(wmFrame_);
        const QRect client = widget->geometry();
        QPoint at = client.topLeft();
        at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - client.width())));
        at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - client.height())));
        if (at != client.topLeft()) widget->setGeometry(QRect(at, client.size()));
    }
    if (view.iconic) {
        ShowMinimized(widget, true);
        return;
    }
    if (view.zoomed) {
        widget->showMaximized();
    } else {
        widget->show();
    }
    if (view.active) {
        widget->raise();
        widget->activateWindow();
    }
    const auto focus = shown_.find(GetFocus());
    if (focus != shown_.end() && focus->second.widget && focus->second.widget->window() == widget) {
        focus->second.widget->setFocus(Qt::OtherFocusReason);
    }
}

// The core's queue is looked at after every wake, so that input counts
// however it came: through Queue, or queued with the core directly by
// anything that runs from Qt's loop or before the wait.
bool QtBackend::WaitForInput(std::uint64_t deadlineMs) {
    core::PollEndSignal();
    Flush();
    if (core::InputPending()) return true;
    const bool endless = deadlineMs == UINT64_MAX;
    if (endless && core::TopLevels().empty() && !(copies_ && copies_->Listening())) return false;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    connect(&wake, &QTimer::timeout, this, [] {});
    while (!core::InputPending()) {
        const std::uint64_t now = NowMs();
        if (!endless && now >= deadlineMs) break;
        if (!endless) wake.start(static_cast<int>(std::min<std::uint64_t>(deadlineMs - now, INT_MAX)));
        ++waiting_;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        --waiting_;
        Flush();
    }
    return true;
}

std::uint64_t QtBackend::NowMs() { return (SteadyNs() - startNs_) / 1000000u; }

void QtBackend::ScreenSize(int* width, int* height) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    *width = room.width();
    *height = room.height();
}

void QtBackend::Yield() {
    const std::uint64_t now = SteadyNs();
    if (now - lastYieldNs_ < kYieldGapNs) return;
    lastYieldNs_ = now;
    Flush();
    ++yielding_;
    QCoreApplication::processEvents(QEventLoop::AllEvents, kYieldMs);
    --yielding_;
    // What was painted from the last result during the yield is painted
    // again, now that the program may answer.
    for (auto& [window, shown] : shown_) {
        if (shown.widget && (qobject_cast<OwnerDrawButton*>(shown.widget) || qobject_cast<PaintedLabel*>(shown.widget)) &&
            shown.widget->isVisible() && shown.paint.ops.empty() && !shown.paint.hasBrush) {
            shown.widget->update();
        }
    }
}

void QtBackend::Queue(core::Input input) {
    if (QThread::currentThread() != thread()) {
        // The core belongs to the program's thread: the input is handed
        // there, and the event that carries it wakes the wait.
        QMetaObject::invokeMethod(
            this, [input = std::move(input)]() mutable { core::QueueInput(std::move(input)); }, Qt::QueuedConnection);
        return;
    }
    core::QueueInput(std::move(input));
}

const core::PaintResult& QtBackend::PaintOf(HWND window) {
    static const core::PaintResult none;
    const auto found = shown_.find(window);
    if (found == shown_.end()) return none;
    if (yielding_ > 0 || painting_ == window) return found->second.paint;
    const HWND outer = std::exchange(painting_, window);
    core::PaintResult result = core::Paint(window);  // the program's procedure runs here
    painting_ = outer;
    const auto again = shown_.find(window);  // the program may have changed its windows
    if (again == shown_.end()) return none;
    again->second.paint = std::move(result);
    return again->second.paint;
}

// ------------------------------------------------------------ modality

void QtBackend::ModalStarted(HWND dialog, HWND owner) {
    ApplyPending();
    const auto found = shown_.find(dialog);
    if (found == shown_.end() || !found->second.widget || !found->second.topLevel) return;
    Guard guard(*this);
    QWidget* widget = found->second.widget;
    QWidget* ownerWidget = TopWidgetOf(owner);
    if (ownerWidget == widget) ownerWidget = nullptr;
    const bool visible = widget->isVisible();
    if (visible) widget->hide();  // modality is set on a hidden window
    if (widget->parentWidget() != ownerWidget) widget->setParent(ownerWidget, widget->windowFlags());
    widget->setWindowModality(ownerWidget ? Qt::WindowModal : Qt::ApplicationModal);
    if (visible) Show(dialog, found->second);
}

void QtBackend::ModalEnded(HWND dialog) {
    ApplyPending();  // hidden by now
    const auto found = shown_.find(dialog);
    if (found == shown_.end() || !found->second.widget) return;
    if (!found->second.widget->isVisible()) found->second.widget->setWindowModality(Qt::NonModal);
}

// ------------------------------------------------------------ input

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: return FilterKey(watched, static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: return InputBlocked(watched);
        case QEvent::FocusIn: FocusArrived(watched, static_cast<QFocusEvent*>(event)->reason()); break;
        case QEvent::WindowActivate: KeepModalActive(watched); break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: MeasureFrame(watched); break;
        default: break;
    }
    return false;
}

// A window the program disabled takes no input, nor does anything in it.
bool QtBackend::InputBlocked(QObject* target) const {
    if (!target->isWidgetType()) return false;
    // The walk ends at the widget's own window, whether or not it is one of
    // the program's: a message box over a disabled owner is answered.
    for (auto* widget = static_cast<QWidget*>(target); widget; widget = widget->parentWidget()) {
        if (const HWND window = HwndOf(widget)) {
            const auto found = shown_.find(window);
            if (found != shown_.end() && IsContainer(found->second.kind) && !found->second.enabled) return true;
        }
        if (widget->isWindow()) break;
    }
    return false;
}

bool QtBackend::FilterKey(QObject* target, QKeyEvent* event) {
    if (InputBlocked(target)) return true;
    if (!target->isWidgetType()) return false;
    QWidget* window = static_cast<QWidget*>(target)->window();
    const HWND top = HwndOf(window);
    const int key = event->key();
    const bool altF4 = key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier);
    if (!top) {
        // A box of the backend's own: Alt+F4 closes it as its Escape does,
        // with or without a window manager.
        if (altF4 && qobject_cast<QMessageBox*>(window)) {
            if (!event->isAutoRepeat()) window->close();
            return true;
        }
        return false;
    }
    if (altF4) {
        if (!event->isAutoRepeat()) {
            core::Input input{core::Input::SysCmd};
            input.hwnd = top;
            input.id = SC_CLOSE;
            Queue(std::move(input));
        }
        return true;
    }
    const auto found = shown_.find(top);
    if (found == shown_.end() || found->second.kind != core::Kind::Dialog) return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    int code = 0;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) code = 13;
    if (key == Qt::Key_Escape) code = 27;
    if (!code) return false;
    // The dialog's own rule: Enter presses the default button, Escape cancels.
    if (!event->isAutoRepeat()) {
        core::Input input{core::Input::Key};
        input.hwnd = top;
        input.id = static_cast<UINT>(code);
        input.index = code;
        Queue(std::move(input));
    }
    return true;
}

// Without a window manager, a click on a window that a box or a modal
// dialog holds makes that window the active one, and the keyboard goes
// with it: Enter and Escape would reach nothing.  The activation goes back
// to the window that holds the others.
void QtBackend::KeepModalActive(QObject* target) {
    if (!target->isWidgetType()) return;
    auto* widget = static_cast<QWidget*>(target);
    QWidget* modal = QApplication::activeModalWidget();
    if (!widget->isWindow() || !modal || modal == widget || !modal->isVisible()) return;
    bool held = false;
    if (modal->windowModality() == Qt::ApplicationModal) {
        held = true;  // every window but the modal one's own
        for (QWidget* up = widget; up; up = up->parentWidget()) {
            if (up == modal) held = false;
        }
    } else {
        for (QWidget* up = modal->parentWidget(); up; up = up->parentWidget()) {
            if (up->window() == widget) held = true;  // the windows it is modal to
        }
    }
    if (!held && !InputBlocked(widget)) return;
    QPointer<QWidget> holder(modal);
    QMetaObject::invokeMethod(
        modal,
        [holder] {
            if (!holder || !holder->isVisible() || QApplication::activeWindow() == holder) return;
            holder->raise();
            holder->activateWindow();
        },
        Qt::QueuedConnection);
}

// The user put the focus somewhere (not a window coming to the front, not
// our own setFocus): the core hears of it.
void QtBackend::FocusArrived(QObject* target, Qt::FocusReason reason) {
    if (Applying()) return;
    if (reason != Qt::MouseFocusReason && reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
        reason != Qt::ShortcutFocusReason) {
        return;
    }
    const HWND window = HwndOf(target);
    const auto found = shown_.find(window);
    if (!window || found == shown_.end() || found->second.topLevel) return;
    core::WindowView view{};
    if (!core::View(window, &view) || view.focused) return;
    core::Input input{core::Input::Focus};
    input.hwnd = window;
    Queue(std::move(input));
}

// What the window manager puts round a window, to keep frames on the screen.
void QtBackend::MeasureFrame(QObject* target) {
    if (!target->isWidgetType()) return;
    auto* widget = static_cast<QWidget*>(target);
    if (!widget->isWindow() || !widget->isVisible() || !HwndOf(widget)) return;
    const QRect outer = widget->frameGeometry();
    const QRect inner = widget->geometry();
    if (outer == inner) return;
    wmFrame_ = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
}

}  // namespace qtui
