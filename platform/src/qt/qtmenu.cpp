/*
 * Mirrors the core's menu into a Qt menu bar and queues the user's picks for the core. Show boils
 * the menu down to a shape string: a new shape rebuilds the bar, an unchanged one only refreshes
 * the actions already there. Both paths must walk the items in the same depth-first order, because
 * an action is found again only by its position in actions_.
 */
#include "qt/qtmenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "qt/qttext.h"

namespace qtui {

namespace {

using Item = core::MenuView::Item;

// A popup holding command 5 and a separator gives "P(C5;S)". Texts and gray states stay out, so
// changing them alone causes no rebuild.
void Shape(const std::vector<Item>& items, std::string& out) {
    for (const Item& item : items) {
        if (item.separator) {
            out += 'S';
        } else if (!item.popup.empty()) {
            out += "P(";
            Shape(item.popup, out);
            out += ')';
        } else {
            out += 'C' + std::to_string(item.id) + ';';
        }
    }
}

}  // namespace

QString MenuText(const std::string& text) {
    // Qt's menus draw what follows a tab right-aligned, as they draw a
    // shortcut (KeyOf binds it).
    return ToQt(text);
}

// The key a menu item names after its tab ("Alt+F4", "F1", "Del"): the
// user expects the key shown to work.  Empty when it names none.
QKeySequence KeyOf(const std::string& text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) return {};
    // PortableText reads the key names the same way in every locale.
    return QKeySequence::fromString(ToQt(text.substr(tab + 1)), QKeySequence::PortableText);
}

MenuBarSync::MenuBarSync(HWND frame, Host& host, QMenuBar* bar)
    : QObject(bar), frame_(frame), host_(host), bar_(bar) {}

void MenuBarSync::Show(HMENU menu) {
    core::MenuView view;
    // A null menu, or one the core cannot view, ends as an empty bar.
    if (!menu || !core::ViewMenu(menu, &view)) view.items.clear();
    std::string shape;
    Shape(view.items, shape);
    if (shape != shape_ || actions_.empty()) {
        shape_ = shape;
        Build(view.items);
        return;
    }
    std::size_t next = 0;
    Update(view.items, next);
}

void MenuBarSync::Build(const Items& items) {
    // Clearing deletes actions the bar owns, so the plain pointers in actions_ must go with them.
    bar_->clear();
    actions_.clear();
    for (const Item& item : items) {
        if (item.separator) {
            actions_.push_back(bar_->addSeparator());
        } else if (!item.popup.empty()) {
            QMenu* popup = bar_->addMenu(MenuText(item.text));
            popup->menuAction()->setEnabled(!item.grayed);
            // The popup's own action is stored before its children, the order Update counts on.
            actions_.push_back(popup->menuAction());
            // Only popups directly on the bar report opening; the nested ones made in AddTo do
            // not.
            connect(popup, &QMenu::aboutToShow, this, [this] { ReportOpen(); });
            AddTo(popup, item.popup);
        } else {
            QAction* action = bar_->addAction(MenuText(item.text));
            action->setEnabled(!item.grayed);
            actions_.push_back(action);
            // Copied because the item lives in Show's local view, which is gone when the action
            // fires.
            const UINT id = item.id;
            connect(action, &QAction::triggered, this, [this, id] {
                ReportOpen();  // the bar was entered, as for a popup
                ReportCommand(id);
            });
        }
    }
}

void MenuBarSync::AddTo(QMenu* menu, const Items& items) {
    for (const Item& item : items) {
        if (item.separator) {
            actions_.push_back(menu->addSeparator());
        } else if (!item.popup.empty()) {
            QMenu* popup = menu->addMenu(MenuText(item.text));
            popup->menuAction()->setEnabled(!item.grayed);
            actions_.push_back(popup->menuAction());
            AddTo(popup, item.popup);
        } else {
            actions_.push_back(AddCommand(menu, item));
        }
    }
}

QAction* MenuBarSync::AddCommand(QMenu* menu, const Item& item) {
    QAction* action = menu->addAction(MenuText(item.text));
    action->setEnabled(!item.grayed);
    action->setShortcut(KeyOf(item.text));
    action->setShortcutContext(Qt::WindowShortcut);
    const UINT id = item.id;
    connect(action, &QAction::triggered, this, [this, id] { ReportCommand(id); });
    return action;
}

void MenuBarSync::Update(const Items& items, std::size_t& next) {
    for (const Item& item : items) {
        // The shared counter runs on through nested popups, and separators use up a slot too: a
        // popup with two items takes 0 to 2, its next sibling 3.
        QAction* action = actions_[next++];
        if (item.separator) continue;
        const QString text = MenuText(item.text);
        if (action->text() != text) action->setText(text);
        // Equal values mean the action is out of step, as enabled is the opposite of grayed.
        if (action->isEnabled() == item.grayed) action->setEnabled(!item.grayed);
        if (!item.popup.empty()) Update(item.popup, next);
    }
}

void MenuBarSync::ReportOpen() {
    // Signals raised while the host applies core state are not the user's and are dropped.
    if (host_.Applying()) return;
    core::Input input{core::Input::MenuOpen};
    input.hwnd = frame_;
    host_.Queue(std::move(input));
}

void MenuBarSync::ReportCommand(UINT id) {
    if (host_.Applying()) return;
    core::Input input{core::Input::Menu};
    input.hwnd = frame_;
    input.id = id;
    host_.Queue(std::move(input));
}

}  // namespace qtui
