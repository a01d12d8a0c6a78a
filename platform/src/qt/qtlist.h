// The list box: a view over the core's lines, which stay in the core.
#pragma once

#include <deque>
#include <vector>

#include <QAbstractListModel>
#include <QTableView>

#include "qt/qthost.h"

namespace qtui {

// Rows are the core's lines, read when Qt paints them.  Changes are
// gathered and applied together (Sync), so that a batch made while the list
// is hidden, or a long run of added lines, costs Qt one update.
class ListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListModel(HWND list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void Follow(const core::ListChange& change);
    bool HasPending() const { return reset_ || !pending_.empty(); }
    // Applies the gathered changes: one by one, or as a reset of all rows
    // (Cleared when the program emptied the list, Reset when there were
    // too many to follow one by one).
    enum class Applied { Nothing, Stepwise, Reset, Cleared };
    Applied Apply();

private:
    bool ApplyOne(const core::ListChange& change);
    void Reset();

    HWND list_;
    int rows_ = 0;  // the rows as Qt knows them
    std::vector<core::ListChange> pending_;
    bool reset_ = false;
    bool cleared_ = false;
};

// A table of one column, because its rows are sections of a header, which
// take a million rows, and rows added at the end, without laying out every
// row again (a list view does, for each change).
class ListBox : public QTableView {
    Q_OBJECT
public:
    ListBox(HWND list, DWORD style, Host& host, QWidget* parent);
    ~ListBox() override;

    void Follow(const core::ListChange& change) { model_.Follow(change); }
    bool HasPending() const { return model_.HasPending(); }
    // Brings rows and selection in step with the core.
    void Sync();
    // The core's selection changed.
    void ShowSelection();
    // The line the program asked to see (LB_SETCARETINDEX) scrolled to.
    void ShowCaret();

    std::vector<int> ShownSelection() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void SelectionChangedByUser();
    // Every row the height of a line in the list's font; the one column as
    // wide as the list, or as its widest shown line when it scrolls across.
    void FitRows();
    void FitColumn();
    void Select(const std::vector<int>& rows);

    HWND list_;
    DWORD style_;
    Host& host_;
    ListModel model_;
    // Selections reported and not yet seen back from the core, oldest first:
    // the view does not go back to an older one while the core catches up.
    std::deque<std::vector<int>> reported_;
};

}  // namespace qtui
