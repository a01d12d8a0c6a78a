// The Qt backend's life, and a widget made for each window the core makes
// and dropped with it.
#include "qt/qtbackend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <utility>

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QMenuBar>
#include <QPushButton>

#include "cli.h"
#include "qt/qtcontrols.h"
#include "qt/qtframe.h"
#include "qt/qthelp.h"
#include "qt/qtkinds.h"
#include "qt/qtlist.h"
#include "qt/qtmenu.h"
#include "qt/qtnotify.h"
#include "qt/qttext.h"
#include "qt/qtsingle.h"

namespace qtui {

// Gives 0 for a null object and for one without the property. Created sets the property and
// Destroyed clears it, so a widget waiting for its deletion no longer leads to a window.
HWND HwndOf(const QObject* object) {
    if (!object) return 0;
    const QVariant value = object->property(kHwndProperty);
    return value.isValid() ? static_cast<HWND>(value.toUInt()) : 0;
}

namespace {

QtBackend* g_current = nullptr;

// All bits set, so that the first Apply of a new window shows every aspect of it.
constexpr unsigned kEverything = ~0u;

Qt::WindowFlags TopLevelFlags(DWORD style, bool dialog) {
    // CustomizeWindowHint switches off Qt's default title bar hints, so a window gets only those
    // its style adds below.
    Qt::WindowFlags flags = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Both must be set: a plain test would give
    // a title to a window that has only a border.
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // A dialog is ended, not put away: a close button only, whatever its style.
    if (dialog) flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    if (!dialog && (style & WS_MINIMIZEBOX)) flags |= Qt::WindowMinimizeButtonHint;
    if (!dialog && (style & WS_MAXIMIZEBOX)) flags |= Qt::WindowMaximizeButtonHint;
    // Here one bit of WS_CAPTION is enough: a popup with just WS_BORDER keeps its frame, and only
    // one with neither caption bit nor WS_THICKFRAME loses it.
    if ((style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME))) flags |= Qt::FramelessWindowHint;
    return flags;
}

// Qt's display plugins end the process with exit() when the connection to
// the display breaks (the X server or the compositor went away).  What the
// backend would do at its end then touches a connection that is gone, so
// the process ends here instead: the one-copy socket and lock go, anything
// the program was in the middle of (a commit's journal) stays for the next
// start, and nothing else runs.  An ordinary end drops the backend first,
// and then this does nothing.
void EndWithoutDisplay() {
    // The Wayland plugin reads the display in a thread of its own: the
    // main thread may find the break at the same time.  The first one here
    // ends the process; another waits for that.
    static std::atomic<bool> ending{false};
    if (!g_current && !ending.load()) return;  // the backend is gone: an ordinary end
    if (ending.exchange(true)) {
        for (;;) ::pause();
    }
    QtBackend* backend = g_current;
    g_current = nullptr;
    if (!backend) return;
    backend->DisplayLost();
    std::fflush(nullptr);
    ::_exit(1);
}

// The Wayland plugin ends with _exit(), which runs no exit handler; what it
// says just before is the only word of it.  The X11 plugin says the same
// before its exit().
QtMessageHandler g_nextHandler = nullptr;

void WatchForLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_nextHandler) g_nextHandler(type, context, message);
    if (message.contains(QLatin1String("connection broke"))) EndWithoutDisplay();
}

}  // namespace

bool OnWayland() {
    return QGuiApplication::instance() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QtBackend::QtBackend(int& argc, char** argv) {
    // Before the application: the Wayland plugin reads it for every window.
    if (!core::DesktopEntry().empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(core::DesktopEntry()));
    KeepActivationTokens();  // the platform plugins take them from the environment
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    // The program decides when it ends; Qt's last-window rule would end
    // the loops of message boxes instead.
    QApplication::setQuitOnLastWindowClosed(false);
    displayKind_ = OnWayland() ? "wayland" : QGuiApplication::platformName().toStdString();
    startNs_ = SteadyNs();
    {
        QMenuBar probe;
        probe.setNativeMenuBar(false);
        probe.addMenu(QStringLiteral("&File"));
        menuHeight_ = probe.sizeHint().height();
    }
    qApp->installEventFilter(this);
    g_current = this;
    // Exit handlers run in the reverse order of their making: this one must
    // come before the slot that holds the backend is destroyed.
    (void)core::CurrentBackend();
    static const bool watching = std::atexit(EndWithoutDisplay) == 0;
    (void)watching;
    if (!g_nextHandler) g_nextHandler = qInstallMessageHandler(WatchForLostDisplay);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &QtBackend::CommitData, Qt::DirectConnection);
    if (const int fd = core::EndSignalDescriptor(); fd >= 0) {
        endSignal_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(endSignal_.get(), &QSocketNotifier::activated, this, &QtBackend::EndSignalArrived);
    }
}

void QtBackend::CommitData(QSessionManager& manager) {
    const bool interactive = manager.allowsInteraction();
    const bool ends = SessionEnds(interactive);
    if (interactive) manager.release();
    if (!ends) manager.cancel();
}

// The program answers at once only while it waits for input, as it paints
// then: in the middle of a step or of a box it is not entered again.
bool QtBackend::SessionEnds(bool interactive) {
    if (waiting_ > 0 && yielding_ == 0 && !box_) return core::EndSession(interactive);
    if (interactive) return false;
    core::Input in{core::Input::EndSession};
    Queue(std::move(in));
    return true;
}

// The end is queued for the program's loop; a box it waits on is put away
// as Escape would, so that the loop gets there.
void QtBackend::EndSignalArrived() {
    if (core::PollEndSignal() && box_) box_->reject();
}

void QtBackend::DisplayLost() {
    const QByteArray display = qgetenv(OnWayland() ? "WAYLAND_DISPLAY" : "DISPLAY");
    std::fprintf(stderr, "%s: the connection to the display%s%s was lost; ending now\n",
                 programName_.empty() ? "corvane" : programName_.c_str(), display.isEmpty() ? "" : " ",
                 display.constData());
    if (copies_) copies_->Abandon();
}

QtBackend::~QtBackend() {
    if (g_current == this) g_current = nullptr;
    qApp->removeEventFilter(this);
    notifier_.reset();
    copies_.reset();
    help_.reset();
    if (waitCursor_) QApplication::restoreOverrideCursor();
    {
        Guard guard(*this);
        for (auto& [window, shown] : shown_) {
            if (shown.topLevel && shown.widget) shown.widget->deleteLater();
        }
        shown_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app_.reset();
}

bool QtBackend::ClaimFirstCopy(const std::string& programName) {
    programName_ = programName;
    if (!copies_) copies_ = std::make_unique<CopyServer>(*this);
    return copies_->Claim(programName);
}

bool QtBackend::AskFirstCopyToShow(const std::string& programName) { return CopyServer::AskFirstToShow(programName); }

// Wayland's plugin takes the token from the environment when a window next
// asks to be activated, which the core's activation has just asked for.
// On X11 the window comes forward and the launcher's startup ends once the
// activation is on its way (Flush).
void QtBackend::AnsweredOtherCopy(const std::string& token) {
    if (token.empty()) return;
    if (OnWayland()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    } else {
        startupToEnd_ = token;  // EndStartup does nothing off X11
    }
}

bool QtBackend::Notify(HWND owner, const std::string& summary, const std::string& body) {
    QWidget* window = WidgetOf(owner);
    const bool atTheWindow = window && window->isActiveWindow() && !window->isMinimized() &&
                             QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (atTheWindow) return false;
    core::WindowView view;
    const QString appName = core::View(owner, &view) && !view.text.empty() ? ToQt(view.text)
                                                                            : QString::fromStdString(programName_);
    if (!notifier_) notifier_ = std::make_unique<Notifier>(appName, QString::fromStdString(core::DesktopEntry()));
    return notifier_->Show(ToQt(summary), ToQt(body));
}

bool QtBackend::HandFirstCopy(const std::string& programName, ULONG_PTR tag, const std::string& bytes) {
    return CopyServer::HandFirst(programName, tag, bytes);
}

// ------------------------------------------------------------ windows

void QtBackend::Created(HWND window) {
    core::WindowView view{};
    // A window the core no longer knows, or one that already has an entry, is left alone, so a
    // repeated call makes no second widget.
    if (!core::View(window, &view) || shown_.count(window)) return;
    ApplyPending();  // placed beside its owner and parent as they are now
    Guard guard(*this);
    Shown shown;
    shown.kind = view.kind;
    shown.style = view.style;
    shown.topLevel = !IsChild(view);
    QWidget* parent = nullptr;
    if (!shown.topLevel) {
        const auto found = shown_.find(view.parent);
        // No entry is made in this case, so WidgetOf gives null for the window, Destroyed ignores
        // it, and its own children are skipped in the same way.
        if (found == shown_.end() || !found->second.client) return;  // its parent is not shown
        parent = found->second.client;
    } else if (view.kind == core::Kind::Dialog) {
        // Only dialogs get their owner's widget as Qt parent. Deleting that widget deletes the
        // dialog's too, which is why Shown holds QPointers.
        parent = TopWidgetOf(view.owner);
    }
    QWidget* widget = Make(view, parent);
    widget->setProperty(kHwndProperty, static_cast<uint>(window));
    shown.widget = widget;
    // Children go straight into the widget, except in a frame, where they go into the client area
    // apart from the menu bar.
    shown.client = widget;
    if (auto* frame = qobject_cast<FrameWindow*>(widget)) {
        shown.client = frame->Client();
        shown.menu = new MenuBarSync(window, *this, frame->MenuBar());
    }
    // The entry has to be in the map before LinkLabel, which looks up this window's widget there.
    shown_.emplace(window, std::move(shown));
    if (view.kind == core::Kind::Edit || view.kind == core::Kind::ListBox) LinkLabel(window, view);
    Apply(window, kEverything);
}

QWidget* QtBackend::Make(const core::WindowView& view, QWidget* parent) {
    const bool child = IsChild(view);
    switch (view.kind) {
        case core::Kind::Frame:
            // A child must not reach setWindowFlags with top-level flags, which would turn it into
            // a window of its own.
            if (child) return new ChildPane(view.style, parent);
            {
                auto* frame = new FrameWindow(view.hwnd, *this);
                frame->setWindowFlags(TopLevelFlags(view.style, false));
                return frame;
            }
        case core::Kind::Dialog:
            if (child) return new ChildPane(view.style, parent);
            {
                auto* dialog = new DialogWindow(view.hwnd, *this, parent);
                dialog->setWindowFlags(TopLevelFlags(view.style, true));
                return dialog;
            }
        case core::Kind::Button: return MakeButton(view, parent);
        case core::Kind::Edit: return new EditBox(view.hwnd, *this, parent);
        case core::Kind::Static: return MakeStatic(view, parent);
        case core::Kind::ListBox: return new ListBox(view.hwnd, view.style, *this, parent);
    }
    // Reached for a kind without a case above; a plain widget means that Created always has one to
    // work with.
    return new QWidget(parent);
}

QWidget* QtBackend::MakeButton(const core::WindowView& view, QWidget* parent) {
    switch (ButtonType(view.style)) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX: return new CheckBox(view.hwnd, *this, parent);
        case BS_GROUPBOX: {
            auto* box = new QGroupBox(parent);
            // Its controls are its siblings, drawn over it: it takes no clicks.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setFocusPolicy(Qt::NoFocus);
            return box;
        }
        case BS_OWNERDRAW: return new OwnerDrawButton(view.hwnd, *this, parent);
        default: {
            auto* push = new QPushButton(parent);
            // Enter is the dialog's key (Input::Key), not the button's.
            push->setAutoDefault(false);
            // The handle is copied because view is a reference that need not outlive this call,
            // while the click comes much later.
            const HWND button = view.hwnd;
            connect(push, &QPushButton::clicked, this, [this, button] {
                // A click that arrives while Applying() holds is dropped and does not become input
                // for the core.
                if (Applying()) return;
                core::Input input{core::Input::Click};
                input.hwnd = button;
                Queue(std::move(input));
            });
            return push;
        }
    }
}

QWidget* QtBackend::MakeStatic(const core::WindowView& view, QWidget* parent) {
    switch (StaticType(view.style)) {
        case SS_ICON: {
            auto* icon = new QLabel(parent);
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return icon;
        }
        case SS_BLACKRECT: return new BlackRect(parent);
        default: return new PaintedLabel(view.hwnd, *this, parent);
    }
}

// A label's mnemonic moves the focus to the control after it, as in a
// dialog: the label gets that control as its buddy.
void QtBackend::LinkLabel(HWND window, const core::WindowView& view) {
    if (!IsChild(view)) return;
    const std::vector<HWND> siblings = core::Children(view.parent);
    const auto at = std::find(siblings.begin(), siblings.end(), window);
    // The first sibling has nothing before it, and std::prev below would step off the front of the
    // list.
    if (at == siblings.begin() || at == siblings.end()) return;
    const auto label = shown_.find(*std::prev(at));
    const auto control = shown_.find(window);
    if (label == shown_.end() || control == shown_.end()) return;
    auto* text = qobject_cast<PaintedLabel*>(label->second.widget);
    // A label keeps the first buddy it got, and with SS_NOPREFIX its "&" is ordinary text, not a
    // mnemonic.
    if (!text || text->buddy() || (label->second.style & SS_NOPREFIX)) return;
    core::WindowView labelView{};
    if (!core::View(*std::prev(at), &labelView) || labelView.text.find('&') == std::string::npos) return;
    text->setBuddy(control->second.widget);
    Apply(*std::prev(at), core::kText);  // its "&" is now Qt's mnemonic
}

void QtBackend::Destroyed(HWND window) {
    const auto found = shown_.find(window);
    if (found == shown_.end()) return;
    // Copied out first, since erasing the entry destroys the pointer in it. With the entry gone,
    // whatever hide() sets off no longer finds the window.
    QPointer<QWidget> widget = found->second.widget;
    shown_.erase(found);
    dirtyLists_.erase(window);
    // The widget may have been deleted already along with its Qt parent; the QPointer is then
    // null.
    if (!widget) return;
    Guard guard(*this);
    widget->setProperty(kHwndProperty, QVariant());
    widget->hide();
    widget->deleteLater();  // not under a Qt call that may still use it
}

QWidget* QtBackend::WidgetOf(HWND window) const {
    const auto found = shown_.find(window);
    // Null also when the entry is still there but its widget has been deleted.
    return found == shown_.end() ? nullptr : found->second.widget.data();
}

}  // namespace qtui

namespace core {

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv) {
    if (!QApplication::instance()) {
        const char* program = argc > 0 && argv && argv[0] ? argv[0] : "corvane";
        if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
        // A display that is named but cannot be opened ends the toolkit's
        // start; the user is told the same as for none at all.
        cli::EndQuietlyWithoutDisplay(program);
    }
    return std::make_unique<qtui::QtBackend>(argc, argv);
}

}  // namespace core
