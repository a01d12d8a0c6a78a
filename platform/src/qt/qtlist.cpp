#include "qt/qtlist.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QScrollBar>

#include "qt/qttext.h"

namespace qtui {

namespace {

// Beyond this many single changes in one batch a reset is cheaper for Qt.
constexpr std::size_t kMaxStepwise = 256;
// Reported selections kept while the core catches up.
constexpr std::size_t kMaxReported = 32;

}  // namespace

ListModel::ListModel(HWND list, QObject* parent) : QAbstractListModel(parent), list_(list) {
    rows_ = core::ListCount(list_);
}

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // The core may be ahead of the rows Qt knows until the next Apply.
    if (index.row() >= core::ListCount(list_)) return {};
    const std::string_view line = core::ListLineView(list_, index.row());
    return ToQt(std::string(line));
}

void ListModel::Follow(const core::ListChange& change) {
    if (change.op == core::ListChange::Reset) {
        reset_ = true;
        cleared_ = true;
        pending_.clear();
        return;
    }
    if (reset_) return;  // the reset reads the final count anyway
    if (change.op == core::ListChange::Insert && !pending_.empty()) {
        // A line deleted and put back at its place: only its text changed,
        // and Qt lays out nothing for that.
        core::ListChange& last = pending_.back();
        if (last.op == core::ListChange::Delete && last.index == change.index) {
            last.op = core::ListChange::Replace;
            return;
        }
    }
    if (change.op == core::ListChange::Append && !pending_.empty()) {
        core::ListChange& last = pending_.back();
        if (last.op == core::ListChange::Append && last.index + last.count == change.index) {
            last.count += change.count;
            return;
        }
    }
    pending_.push_back(change);
    if (pending_.size() > kMaxStepwise) {
        reset_ = true;
        pending_.clear();
    }
}

ListModel::Applied ListModel::Apply() {
    if (!HasPending()) return Applied::Nothing;
    bool stepwise = !reset_;
    if (stepwise) {
        for (const core::ListChange& change : pending_) {
            if (!ApplyOne(change)) {
                stepwise = false;
                break;
            }
        }
    }
    pending_.clear();
    const bool cleared = cleared_;
    reset_ = false;
    cleared_ = false;
    if (stepwise && rows_ == core::ListCount(list_)) return Applied::Stepwise;
    Reset();
    return cleared ? Applied::Cleared : Applied::Reset;
}

bool ListModel::ApplyOne(const core::ListChange& change) {
    switch (change.op) {
        case core::ListChange::Insert:
            if (change.index < 0 || change.index > rows_) return false;
            beginInsertRows(QModelIndex(), change.index, change.index);
            ++rows_;
            endInsertRows();
            return true;
        case core::ListChange::Delete:
            if (change.index < 0 || change.index >= rows_) return false;
            beginRemoveRows(QModelIndex(), change.index, change.index);
            --rows_;
            endRemoveRows();
            return true;
        case core::ListChange::Append:
            if (change.index != rows_ || change.count < 0) return false;
            if (change.count == 0) return true;
            beginInsertRows(QModelIndex(), rows_, rows_ + change.count - 1);
            rows_ += change.count;
            endInsertRows();
            return true;
        case core::ListChange::Replace:
            if (change.index < 0 || change.index >= rows_) return false;
            emit dataChanged(index(change.index), index(change.index), {Qt::DisplayRole});
            return true;
        case core::ListChange::Reset:
            return false;
    }
    return false;
}

void ListModel::Reset() {
    beginResetModel();
    rows_ = core::ListCount(list_);
    endResetModel();
}

ListBox::ListBox(HWND list, DWORD style, Host& host, QWidget* parent)
    : QTableView(parent), list_(list), style_(style), host_(host), model_(list) {
    setModel(&model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // one size for all rows: none measured
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);  // Tab leaves the list, as in a dialog
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FitRows();
    if (style & WS_HSCROLL) connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FitColumn(); });
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);  // cut at the edge, as a list box does
    setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!(style & WS_BORDER)) setFrameShape(QFrame::NoFrame);
    if (style & LBS_EXTENDEDSEL) {
        setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else if (style & LBS_MULTIPLESEL) {
        setSelectionMode(QAbstractItemView::MultiSelection);
    } else {
        setSelectionMode(QAbstractItemView::SingleSelection);
    }
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SelectionChangedByUser(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (host_.Applying() || !index.isValid()) return;
        core::Input input{core::Input::DblClk};
        input.hwnd = list_;
        input.index = index.row();
        host_.Queue(std::move(input));
    });
}

ListBox::~ListBox() { setModel(nullptr); }

// Enter and Delete mean nothing to the view; a list that wants them hands
// them to the program (WM_VKEYTOITEM to its parent).
void ListBox::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    WORD key = 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = VK_RETURN;
    if (event->key() == Qt::Key_Delete) key = VK_DELETE;
    if (!(style_ & LBS_WANTKEYBOARDINPUT) || !plain || !key) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && !host_.Applying()) {
        core::Input input{core::Input::Key};
        input.hwnd = list_;
        input.id = key;
        host_.Queue(std::move(input));
    }
    event->accept();
}

// A table's Home and End go to the ends of the row; a list's go to its
// first and last line.  Only where to go is asked here: the selection
// still follows the keys as pressed.
QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void ListBox::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        FitRows();
        FitColumn();
    }
}

void ListBox::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitColumn();
}

void ListBox::FitRows() {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = QStringLiteral("Xg");
    option.features |= QStyleOptionViewItem::HasDisplay;
    const int height = itemDelegate()->sizeHint(option, QModelIndex()).height();
    verticalHeader()->setDefaultSectionSize(std::max(height, fontMetrics().height()));
}

void ListBox::FitColumn() {
    int width = viewport()->width();
    // Across a list that scrolls sideways, the widest of the lines in sight
    // and of those seen before: a million lines are not measured.
    if ((style_ & WS_HSCROLL) && model_.rowCount() > 0) width = std::max({width, columnWidth(0), sizeHintForColumn(0)});
    if (columnWidth(0) != width) setColumnWidth(0, width);
}

// A line's text changed (a mark): every row has one size, so nothing moves
// and the row is only painted again.
void ListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

std::vector<int> ListBox::ShownSelection() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void ListBox::SelectionChangedByUser() {
    if (host_.Applying()) return;
    std::vector<int> rows = ShownSelection();
    reported_.push_back(rows);
    if (reported_.size() > kMaxReported) reported_.pop_front();
    core::Input input{core::Input::Select};
    input.hwnd = list_;
    input.indexes = std::move(rows);
    host_.Queue(std::move(input));
}

void ListBox::ShowSelection() {
    const std::vector<int> wanted = core::ListSelection(list_);
    const auto seen = std::find(reported_.begin(), reported_.end(), wanted);
    if (seen != reported_.end()) {
        const bool newer = std::next(seen) != reported_.end();
        reported_.erase(reported_.begin(), std::next(seen));
        if (newer) return;  // the view already shows what the user did since
    } else {
        reported_.clear();
    }
    if (ShownSelection() != wanted) Select(wanted);
}

void ListBox::ShowCaret() {
    const int line = core::ListTakeScroll(list_);
    if (line < 0 || line >= model_.rowCount()) return;
    Host::Guard guard(host_);
    const QModelIndex index = model_.index(line);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void ListBox::Select(const std::vector<int>& rows) {
    Host::Guard guard(host_);
    QItemSelection selection;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (rows[i] >= 0 && rows[j] < model_.rowCount()) {
            selection.select(model_.index(rows[i]), model_.index(rows[j]));
        }
        i = j + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ListBox::Sync() {
    if (!model_.HasPending()) return;
    Host::Guard guard(host_);
    const int scrolled = verticalScrollBar()->value();
    const ListModel::Applied applied = model_.Apply();
    if (applied == ListModel::Applied::Reset) {
        // Many lines replaced at once: keep the place the user looked at.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(scrolled);
    }
    reported_.clear();
    const std::vector<int> wanted = core::ListSelection(list_);
    if (ShownSelection() != wanted) Select(wanted);
    if (style_ & WS_HSCROLL) FitColumn();
}

}  // namespace qtui
