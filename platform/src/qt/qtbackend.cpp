#include "qt/qtbackend.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <utility>

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "qt/qtcontrols.h"
#include "qt/qtframe.h"
#include "qt/qthelp.h"
#include "qt/qticons.h"
#include "qt/qtlist.h"
#include "qt/qtmenu.h"
#include "qt/qtsingle.h"
#include "qt/qttext.h"

namespace qtui {

HWND HwndOf(const QObject* object) {
    if (!object) return 0;
    const QVariant value = object->property(kHwndProperty);
    return value.isValid() ? static_cast<HWND>(value.toUInt()) : 0;
}

namespace {

QtBackend* g_current = nullptr;

constexpr unsigned kEverything = ~0u;
constexpr int kYieldMs = 10;          // a yield lets the display breathe this long at most
// and at most this often: a long piece of work yields every few lines,
// far more often than a screen shows anything new.
constexpr std::uint64_t kYieldGapNs = 10'000'000;
constexpr int kMaxRequestLine = 64;   // a later copy's request is one short line
constexpr int kMaxParentDepth = 64;

DWORD ButtonType(DWORD style) { return style & BS_TYPEMASK; }
DWORD StaticType(DWORD style) { return style & SS_TYPEMASK; }
bool IsChild(const core::WindowView& view) { return (view.style & WS_CHILD) && view.parent; }
bool IsContainer(core::Kind kind) { return kind == core::Kind::Frame || kind == core::Kind::Dialog; }

std::uint64_t SteadyNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

Qt::WindowFlags TopLevelFlags(DWORD style, bool dialog) {
    Qt::WindowFlags flags = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (!dialog && (style & WS_MINIMIZEBOX)) flags |= Qt::WindowMinimizeButtonHint;
    if (!dialog && (style & WS_MAXIMIZEBOX)) flags |= Qt::WindowMaximizeButtonHint;
    if ((style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME))) flags |= Qt::FramelessWindowHint;
    return flags;
}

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

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

QtBackend* QtBackend::Current() { return g_current; }

QtBackend::QtBackend(int& argc, char** argv) {
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    // The program decides when it ends; Qt's last-window rule would end
    // the loops of message boxes instead.
    QApplication::setQuitOnLastWindowClosed(false);
    startNs_ = SteadyNs();
    {
        QMenuBar probe;
        probe.setNativeMenuBar(false);
        probe.addMenu(QStringLiteral("&File"));
        menuHeight_ = probe.sizeHint().height();
    }
    qApp->installEventFilter(this);
    g_current = this;
    if (!FirstCopySocket().empty()) ListenForCopies(FirstCopySocket());
}

QtBackend::~QtBackend() {
    if (g_current == this) g_current = nullptr;
    qApp->removeEventFilter(this);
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

// ------------------------------------------------------------ windows

void QtBackend::Created(HWND window) {
    core::WindowView view{};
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
        if (found == shown_.end() || !found->second.client) return;  // its parent is not shown
        parent = found->second.client;
    } else if (view.kind == core::Kind::Dialog) {
        parent = TopWidgetOf(view.owner);
    }
    QWidget* widget = Make(view, parent);
    widget->setProperty(kHwndProperty, static_cast<uint>(window));
    shown.widget = widget;
    shown.client = widget;
    if (auto* frame = qobject_cast<FrameWindow*>(widget)) {
        shown.client = frame->Client();
        shown.menu = new MenuBarSync(window, *this, frame->MenuBar());
    }
    shown_.emplace(window, std::move(shown));
    if (view.kind == core::Kind::Edit || view.kind == core::Kind::ListBox) LinkLabel(window, view);
    Apply(window, kEverything);
}

QWidget* QtBackend::Make(const core::WindowView& view, QWidget* parent) {
    const bool child = IsChild(view);
    switch (view.kind) {
        case core::Kind::Frame:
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
            const HWND button = view.hwnd;
            connect(push, &QPushButton::clicked, this, [this, button] {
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
    if (at == siblings.begin() || at == siblings.end()) return;
    const auto label = shown_.find(*std::prev(at));
    const auto control = shown_.find(window);
    if (label == shown_.end() || control == shown_.end()) return;
    auto* text = qobject_cast<PaintedLabel*>(label->second.widget);
    if (!text || text->buddy() || (label->second.style & SS_NOPREFIX)) return;
    core::WindowView labelView{};
    if (!core::View(*std::prev(at), &labelView) || labelView.text.find('&') == std::string::npos) return;
    text->setBuddy(control->second.widget);
    Apply(*std::prev(at), core::kText);  // its "&" is now Qt's mnemonic
}

void QtBackend::Destroyed(HWND window) {
    const auto found = shown_.find(window);
    if (found == shown_.end()) return;
    QPointer<QWidget> widget = found->second.widget;
    shown_.erase(found);
    dirtyLists_.erase(window);
    if (!widget) return;
    Guard guard(*this);
    widget->setProperty(kHwndProperty, QVariant());
    widget->hide();
    widget->deleteLater();  // not under a Qt call that may still use it
}

// Changes are gathered and shown once a turn of the loop (Flush), before
// Qt paints: a field the program rewrites for every message of a mailbox
// costs the widgets one update, and the last text is the one shown.
void QtBackend::Changed(HWND window, unsigned changes) {
    const auto found = shown_.find(window);
    if (found == shown_.end()) return;
    if (painting_ == window) changes &= ~core::kPaint;  // it is being painted from what the program says now
    if (!changes) return;
    Shown& shown = found->second;
    if (!shown.pending) pending_.push_back(window);
    shown.pending |= changes;
}

void QtBackend::ApplyPending() {
    for (HWND window : std::exchange(pending_, {})) {
        const auto found = shown_.find(window);
        if (found == shown_.end() || !found->second.pending) continue;
        Apply(window, std::exchange(found->second.pending, 0u));
    }
}

void QtBackend::ListChanged(HWND list, const core::ListChange& change) {
    const auto found = shown_.find(list);
    if (found == shown_.end()) return;
    if (auto* box = qobject_cast<ListBox*>(found->second.widget)) {
        box->Follow(change);
        dirtyLists_.insert(list);
    }
}

void QtBackend::Apply(HWND window, unsigned changes) {
    const auto found = shown_.find(window);
    if (found == shown_.end() || !found->second.widget) return;
    Shown& shown = found->second;
    core::WindowView view{};
    if (!core::View(window, &view)) return;
    Guard guard(*this);
    auto* list = qobject_cast<ListBox*>(shown.widget);
    if (list) {
        list->Sync();  // lines first: a selection names lines
        dirtyLists_.erase(window);
    }
    if (changes & core::kStyle) ApplyStyle(shown, view);
    if (changes & core::kFont) ApplyFont(shown, view);
    if (changes & core::kText) ApplyText(shown, view);
    if (changes & core::kMenu) ApplyMenu(window, shown, view);
    if (changes & (core::kGeometry | core::kMenu)) ApplyGeometry(window, shown, view);
    if (changes & (core::kText | core::kFont | core::kGeometry | core::kStyle)) FitText(window, shown, view);
    if (changes & core::kEnabled) {
        // A disabled window that holds others keeps its look and takes no
        // input (InputBlocked); a control shows that it is disabled.
        if (IsContainer(shown.kind)) {
            shown.enabled = view.enabled;
        } else {
            shown.widget->setEnabled(view.enabled);
        }
    }
    if (changes & core::kCheck) {
        if (auto* check = qobject_cast<CheckBox*>(shown.widget)) check->ShowCheck(view.check);
    }
    if (changes & core::kSelection) {
        if (list) list->ShowSelection();
        if (auto* edit = qobject_cast<EditBox*>(shown.widget)) edit->ShowSelection(view.text, view.selStart, view.selEnd);
    }
    if (changes & core::kIcon) ApplyIcon(shown, view);
    if (changes & (core::kVisible | core::kIconic)) ApplyVisible(window, shown, view);
    if (changes & core::kFocus) ApplyFocus(shown, view);
    if ((changes & core::kActive) && view.active) ApplyActive(shown);
    if ((changes & core::kPaint) && painting_ != window) shown.widget->update();
}

// The core made this window the active one (a dialog shown, a window
// brought to the top, another copy asking to see it): on top it goes.
void QtBackend::ApplyActive(Shown& shown) {
    QWidget* widget = shown.widget;
    if (!shown.topLevel || !widget->isVisible()) return;  // Show activates it
    widget->raise();
    widget->activateWindow();
}

void QtBackend::ApplyStyle(Shown& shown, const core::WindowView& view) {
    shown.style = view.style;
    QWidget* widget = shown.widget;
    if (auto* push = qobject_cast<QPushButton*>(widget)) push->setDefault(ButtonType(view.style) == BS_DEFPUSHBUTTON);
    if (auto* label = qobject_cast<PaintedLabel*>(widget)) {
        Qt::Alignment alignment = Qt::AlignTop;
        switch (StaticType(view.style)) {
            case SS_CENTER: alignment |= Qt::AlignHCenter; break;
            case SS_RIGHT: alignment |= Qt::AlignRight; break;
            default: alignment |= Qt::AlignLeft; break;
        }
        label->setAlignment(alignment);  // whether it wraps: FitText
    }
    if (auto* edit = qobject_cast<EditBox*>(widget)) {
        edit->setFrame((view.style & WS_BORDER) != 0);
        edit->SetLimit(view.textLimit);
    }
    if (shown.topLevel) return;
    const bool takesFocus = shown.kind == core::Kind::Edit || shown.kind == core::Kind::ListBox ||
                            qobject_cast<QPushButton*>(widget) || qobject_cast<CheckBox*>(widget);
    if (!takesFocus) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else {
        widget->setFocusPolicy((view.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void QtBackend::ApplyText(Shown& shown, const core::WindowView& view) {
    QWidget* widget = shown.widget;
    const QString text = ToQt(view.text);
    if (shown.topLevel) {
        widget->setWindowTitle(text);
        return;
    }
    if (auto* edit = qobject_cast<EditBox*>(widget)) {
        // A text the program set shows from where the core put the caret.
        if (edit->ShowText(view.text)) edit->ShowSelection(view.text, view.selStart, view.selEnd);
    } else if (auto* label = qobject_cast<PaintedLabel*>(widget)) {
        const bool prefix = !(view.style & SS_NOPREFIX);
        label->setText(prefix && !label->buddy() ? WithoutMnemonics(text) : text);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(text);
    } else if (qobject_cast<OwnerDrawButton*>(widget)) {
        // the program paints it; its text is never shown
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    }
}

// A text wider than its box on this desktop's font: a one-line static takes
// the free room beside it, and what still does not fit is set smaller.
void QtBackend::FitText(HWND window, Shown& shown, const core::WindowView& view) {
    if (shown.topLevel) return;
    QWidget* widget = shown.widget;
    if (qobject_cast<PaintedLabel*>(widget)) {
        FitLabel(window, widget, view);
        return;
    }
    if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QGroupBox*>(widget)) return;
    const QFont fitted = FittedFont(FontFor(view.font), ShownText(widget), TextRoom(widget));
    if (widget->font() != fitted) widget->setFont(fitted);
}

void QtBackend::FitLabel(HWND window, QWidget* widget, const core::WindowView& view) {
    auto* label = static_cast<PaintedLabel*>(widget);
    const QRect box = ChildBox(view);
    QFont font = FontFor(view.font);
    const bool oneLine = IsOneLine(font, box.height());
    label->setWordWrap(!oneLine);
    QRect place = box;
    if (oneLine) {
        const QString text = ShownText(label);
        const int margins = label->width() - TextRoom(label);  // the same at any width
        if (!Fits(font, text, box.width() - margins)) {
            const int needed = TextWidth(font, text) + margins;
            place = Widened(box, needed, label->alignment(), RoomOnRow(window, view, box));
            font = FittedFont(font, text, place.width() - margins);
        }
    }
    if (label->font() != font) label->setFont(font);
    if (label->geometry() != place) label->setGeometry(place);
}

// A child's box as the core has it, in its parent widget's pixels.
QRect QtBackend::ChildBox(const core::WindowView& view) const {
    const RECT& r = view.rect;
    return QRect(QPoint(r.left, r.top) + ClientOrigin(view.parent),
                 QSize(std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)));
}

// The room beside a control on its row, from the template boxes of its
// siblings (not from widgets already widened).  A group box frames whole
// rows and a control that reaches over the box (a frame it sits in) bounds
// nothing.
RowRoom QtBackend::RoomOnRow(HWND window, const core::WindowView& view, const QRect& box) const {
    RECT client{};
    GetClientRect(view.parent, &client);
    const int origin = ClientOrigin(view.parent).x();
    RowRoom room{origin, origin + (client.right - client.left)};
    for (HWND sibling : core::Children(view.parent)) {
        core::WindowView other{};
        if (sibling == window || !core::View(sibling, &other)) continue;
        if (other.kind == core::Kind::Button && ButtonType(other.style) == BS_GROUPBOX) continue;
        const QRect near = ChildBox(other);
        const bool sameRow = near.top() < box.top() + box.height() && box.top() < near.top() + near.height();
        if (!sameRow) continue;
        if (near.left() > box.left()) {
            room.right = std::min(room.right, near.left());
        } else if (near.left() + near.width() <= box.left()) {
            room.left = std::max(room.left, near.left() + near.width());
        }
    }
    return room;
}

QFont QtBackend::FontFor(HFONT font) const {
    if (!font) return QFont();
    core::FontView view{};
    if (!core::ViewFont(font, &view)) return QFont();
    // A fixed-pitch font is the desktop's, sized to the dialog units (the
    // lines of the message list are as long as the list is wide); the
    // size the program asks for is the original system's and means
    // nothing here.
    const QFont dialog = DialogFont("", 0);
    QFont shown = (view.lf.lfPitchAndFamily & 0x3) == FIXED_PITCH
                      ? FixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), AverageCharWidth(dialog))
                      : QApplication::font();
    if (view.lf.lfWeight >= 600) shown.setBold(true);
    if (view.lf.lfItalic) shown.setItalic(true);
    if (view.lf.lfUnderline) shown.setUnderline(true);
    if (view.lf.lfStrikeOut) shown.setStrikeOut(true);
    return shown;
}

void QtBackend::ApplyFont(Shown& shown, const core::WindowView& view) {
    if (shown.topLevel && !view.font) return;
    shown.widget->setFont(FontFor(view.font));
}

void QtBackend::ApplyGeometry(HWND window, Shown& shown, const core::WindowView& view) {
    const RECT& r = view.rect;
    QSize size(std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    if (!shown.topLevel) {
        if (shown.kind == core::Kind::Static && StaticType(view.style) == SS_ICON) {
            size = size.expandedTo(IconPixmap(view.staticIcon).size());  // an icon shows whole
        }
        shown.widget->setGeometry(QRect(ChildBox(view).topLeft(), size));
        return;
    }
    // The core knows the client area; the window manager adds its frame.
    RECT client{};
    GetClientRect(window, &client);
    size = QSize(std::max(1, client.right - client.left), std::max(1, client.bottom - client.top));
    if (auto* frame = qobject_cast<FrameWindow*>(shown.widget)) size.rheight() += frame->MenuHeight();
    if (view.style & WS_THICKFRAME) {
        shown.widget->setMinimumSize(0, 0);
        shown.widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        shown.widget->resize(size);
    } else {
        shown.widget->setFixedSize(size);  // no sizing border: the user cannot size it
    }
    if (shown.kind == core::Kind::Dialog) {
        // The client area is placed; the window manager's frame goes round it.
        shown.widget->setGeometry(QRect(DialogClientPlacement(view), size));
    } else {
        shown.widget->move(view.rect.left, view.rect.top);  // the frame's corner, as the core has it
    }
}

// Where a dialog's client area goes: the place its template gives it in
// its owner's client area, wherever that area really is on the screen
// (moved by the user, or framed by a window manager more widely than the
// core reckoned).  Without an owner, where the core put it.
QPoint QtBackend::DialogClientPlacement(const core::WindowView& view) {
    int left = 0, upper = 0, right = 0, bottom = 0;
    FrameMetrics(view.style, false, &left, &upper, &right, &bottom);
    const QPoint at(view.rect.left + left, view.rect.top + upper);
    if (!view.owner) return at;
    const HWND top = TopLevelOf(view.owner);
    const auto owner = shown_.find(top);
    core::WindowView ownerView{};
    if (owner == shown_.end() || !owner->second.client || !owner->second.widget->isVisible() ||
        !core::View(top, &ownerView)) {
        return at;
    }
    FrameMetrics(ownerView.style, ownerView.menu != 0, &left, &upper, &right, &bottom);
    const QPoint reckoned(ownerView.rect.left + left, ownerView.rect.top + upper);
    return at + owner->second.client->mapToGlobal(QPoint(0, 0)) - reckoned;
}

// Where the client area of a child window begins inside its widget (a
// border the core counts outside the client area).
QPoint QtBackend::ClientOrigin(HWND parent) const {
    const auto found = shown_.find(parent);
    if (found == shown_.end() || found->second.topLevel) return {};
    core::WindowView view{};
    if (!core::View(parent, &view)) return {};
    RECT client{};
    GetClientRect(parent, &client);
    const int dx = ((view.rect.right - view.rect.left) - (client.right - client.left)) / 2;
    const int dy = ((view.rect.bottom - view.rect.top) - (client.bottom - client.top)) / 2;
    return QPoint(std::max(0, dx), std::max(0, dy));
}

HWND QtBackend::TopLevelOf(HWND window) const {
    for (int depth = 0; window && depth < kMaxParentDepth; ++depth) {
        core::WindowView view{};
        if (!core::View(window, &view)) return 0;
        if (!IsChild(view)) return window;
        window = view.parent;
    }
    return 0;
}

QWidget* QtBackend::TopWidgetOf(HWND window) const {
    const auto found = shown_.find(TopLevelOf(window));
    return found == shown_.end() ? nullptr : found->second.widget.data();
}

void QtBackend::ApplyVisible(HWND, Shown& shown, const core::WindowView& view) {
    QWidget* widget = shown.widget;
    if (!shown.topLevel) {
        widget->setVisible(view.visible);
        return;
    }
    if (!view.visible) {
        if (widget->isVisible()) widget->hide();
        return;
    }
    if (!widget->isVisible()) return;  // shown from the event loop, once placed (ShowPending)
    if (view.iconic != widget->isMinimized()) ShowMinimized(widget, view.iconic);
}

void QtBackend::ApplyFocus(Shown& shown, const core::WindowView& view) {
    QWidget* widget = shown.widget;
    if (!view.focused) {
        if (widget->hasFocus()) widget->clearFocus();
        return;
    }
    if (widget->hasFocus()) return;
    QWidget* top = widget->window();
    if (top->isVisible() && !top->isActiveWindow()) top->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
}

void QtBackend::ApplyMenu(HWND, Shown& shown, const core::WindowView& view) {
    auto* frame = qobject_cast<FrameWindow*>(shown.widget);
    if (!frame || !shown.menu) return;
    frame->SetMenuHeight(view.menu ? menuHeight_ : 0);
    shown.menu->Show(view.menu);
}

void QtBackend::ApplyIcon(Shown& shown, const core::WindowView& view) {
    if (shown.topLevel) {
        const QPixmap pixmap = IconPixmap(view.icon);
        if (pixmap.isNull()) return;
        shown.widget->setWindowIcon(QIcon(pixmap));
        if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(QIcon(pixmap));
        return;
    }
    if (shown.kind == core::Kind::Static && StaticType(view.style) == SS_ICON) {
        if (auto* label = qobject_cast<QLabel*>(shown.widget)) label->setPixmap(IconPixmap(view.staticIcon));
    }
}

QWidget* QtBackend::WidgetOf(HWND window) const {
    const auto found = shown_.find(window);
    return found == shown_.end() ? nullptr : found->second.widget.data();
}

// ------------------------------------------------------ the event loop

void QtBackend::Flush() {
    ApplyPending();
    for (HWND list : std::exchange(dirtyLists_, {})) {
        const auto found = shown_.find(list);
        if (found == shown_.end()) continue;
        if (auto* box = qobject_cast<ListBox*>(found->second.widget)) box->Sync();
    }
    ShowPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    widget->show();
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
    Flush();
    if (core::InputPending()) return true;
    const bool endless = deadlineMs == UINT64_MAX;
    if (endless && core::TopLevels().empty() && !copies_) return false;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    connect(&wake, &QTimer::timeout, this, [] {});
    while (!core::InputPending()) {
        const std::uint64_t now = NowMs();
        if (!endless && now >= deadlineMs) break;
        if (!endless) wake.start(static_cast<int>(std::min<std::uint64_t>(deadlineMs - now, INT_MAX)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        Flush();
    }
    return true;
}

std::uint64_t QtBackend::NowMs() { return (SteadyNs() - startNs_) / 1000000u; }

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

int QtBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    Flush();
    QWidget* parent = TopWidgetOf(owner);
    if (parent && !parent->isVisible()) parent = nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(ToQt(caption.empty() ? std::string("Error") : caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQt(text));
    box.setIcon(BoxIcon(flags));
    const std::vector<BoxButton> buttons = BoxButtons(flags);
    QMessageBox::StandardButtons all;
    for (const BoxButton& b : buttons) all |= b.button;
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front().button);
    const BoxButton& escape = buttons.size() == 1 ? buttons.front() : buttons.back();
    box.setEscapeButton(escape.button);
    // Over an owner that a dialog disabled, the box holds every window, that
    // dialog too: the program answers nothing else until the box is answered.
    const auto owning = shown_.find(TopLevelOf(owner));
    const bool ownerEnabled = owning == shown_.end() || owning->second.enabled;
    box.setWindowModality(parent && ownerEnabled ? Qt::WindowModal : Qt::ApplicationModal);
    const bool wait = waitCursor_;
    if (wait) QApplication::restoreOverrideCursor();  // the user answers with the arrow
    box.exec();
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

// ------------------------------------------------------ later copies

void QtBackend::ListenForCopies(const std::string& socketPath) {
    if (copies_) return;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromLocal8Bit(socketPath.c_str());
    QLocalServer::removeServer(path);  // we hold the lock: what is there is stale
    if (!server->listen(path)) return;
    connect(server.get(), &QLocalServer::newConnection, this, [this] { AnswerCopy(); });
    copies_ = std::move(server);
}

void QtBackend::AnswerCopy() {
    while (QLocalSocket* socket = copies_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestLine) socket->disconnectFromServer();
                return;
            }
            if (socket->readLine(kMaxRequestLine) == kShowRequest) {
                Queue(core::Input{core::Input::Activate});
                socket->write(kShowReply);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace qtui

namespace core {

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv) {
    if (!QApplication::instance() && !qtui::HasDisplay()) {
        std::fprintf(stderr, "%s: there is no display to show windows on (DISPLAY is not set)\n",
                     argc > 0 && argv && argv[0] ? argv[0] : "corvane");
        return nullptr;
    }
    return std::make_unique<qtui::QtBackend>(argc, argv);
}

}  // namespace core
