// The widgets kept in step with the core: the changes the core reports,
// gathered and applied once a turn of the loop.
#include <algorithm>
#include <climits>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "qt/qtbackend.h"
#include "qt/qtcontrols.h"
#include "qt/qtframe.h"
#include "qt/qticons.h"
#include "qt/qtkinds.h"
#include "qt/qtlist.h"
#include "qt/qtmenu.h"
#include "qt/qttext.h"

namespace qtui {

namespace {

constexpr int kMaxParentDepth = 64;

}  // namespace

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
        if (list) list->ShowSelection(), list->ShowCaret();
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
    if (view.zoomed && shown.widget->isMaximized()) return;  // the display's size while maximized
    if (view.style & WS_THICKFRAME) {
        // The least size the program gave it, less the frame the core reckons.
        QSize least(0, 0);
        if (view.minWidth > 0 && view.minHeight > 0) {
            const int frameWidth = (r.right - r.left) - (client.right - client.left);
            const int frameHeight = (r.bottom - r.top) - (client.bottom - client.top);
            least = QSize(std::max(1, view.minWidth - frameWidth), std::max(1, view.minHeight - frameHeight));
            if (auto* frame = qobject_cast<FrameWindow*>(shown.widget)) least.rheight() += frame->MenuHeight();
        }
        shown.widget->setMinimumSize(least);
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
    if (!view.iconic && view.zoomed != widget->isMaximized()) {
        if (view.zoomed) {
            widget->showMaximized();
        } else {
            widget->showNormal();
        }
    }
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

}  // namespace qtui
