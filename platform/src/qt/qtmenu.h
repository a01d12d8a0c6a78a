// A frame's menu bar, kept in step with the core's menu.
#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "qt/qthost.h"

class QAction;
class QMenu;
class QMenuBar;

namespace qtui {

class MenuBarSync : public QObject {
    Q_OBJECT
public:
    MenuBarSync(HWND frame, Host& host, QMenuBar* bar);

    // Shows the core's menu: rebuilt when its items changed, else only
    // texts and gray states are brought up to date, so that an open popup
    // stays open while the program grays its items (WM_INITMENU).
    void Show(HMENU menu);

private:
    using Items = std::vector<core::MenuView::Item>;
    void Build(const Items& items);
    void AddTo(QMenu* menu, const Items& items);
    QAction* AddCommand(QMenu* menu, const core::MenuView::Item& item);
    void Update(const Items& items, std::size_t& next);
    void ReportOpen();
    void ReportCommand(UINT id);

    HWND frame_;
    Host& host_;
    QMenuBar* bar_;
    std::string shape_;
    std::vector<QAction*> actions_;  // every item, in the menu's order
};

// The text Qt shows for an item: "&" kept as the mnemonic, the key name
// after "\t" right-aligned.
QString MenuText(const std::string& text);

}  // namespace qtui
