/*
 * Stores the names in a vector-backed model and shows them in a table dressed as a plain list.
 * ListBox changes the rows through rows() and moves the selection through setCurrentRow(); each
 * change to the vector is announced to the view with the model's own notifications. The selection
 * model made by setModel() holds the current row, and ListBox listens to it. Screen readers get
 * events numbered by row.
 */
#include "controls/list_box_view.hpp"

#include <QEvent>
#include <QAccessible>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <utility>

namespace zarnu {

int ListBoxRows::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ListBoxRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return text(index.row());
    return {};
}

Qt::ItemFlags ListBoxRows::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void ListBoxRows::insert(int row, const QString& text)
{
    // The vector may change only between the begin and end calls, which let the view shift its
    // current row and selection. With A and C, inserting B at 1 moves C from row 1 to 2; a row
    // equal to the size appends.
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, text);
    endInsertRows();
}

void ListBoxRows::remove(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ListBoxRows::rename(int row, const QString& text)
{
    // No row moves, so the current row and selection stay as they are.
    rows_[static_cast<std::size_t>(row)] = text;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void ListBoxRows::replaceAll(std::vector<QString> rows)
{
    // A reset invalidates every index, so the view forgets its current row and selection.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

ListBoxView::ListBoxView(QWidget* parent) : QTableView(parent), rows_(new ListBoxRows(this))
{
    setModel(rows_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the list, as it leaves any other control.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitRowHeight();
}

int ListBoxView::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ListBoxView::setCurrentRow(int row)
{
    // A negative row becomes an invalid index, with which ClearAndSelect only clears.
    const QModelIndex at = row >= 0 ? rows_->index(row) : QModelIndex();
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListBoxView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Without the focus, a move made by code is not announced as a focus change.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    // Past the table's own, which does nothing but tell of a cell by an index
    // that counts the header cells.
    QAbstractItemView::currentChanged(current, previous); // NOLINT(bugprone-parent-virtual-call)
}

void ListBoxView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive()) {
        auto tell = [this](const QItemSelection& rows, QAccessible::Event kind) {
            if (rows.isEmpty()) return;
            QAccessibleEvent event(this, kind);
            // Single selection means at most one row on each side, so the first index is enough.
            event.setChild(rows.indexes().value(0).row());
            QAccessible::updateAccessibility(&event);
        };
        tell(selected, QAccessible::SelectionAdd);
        tell(deselected, QAccessible::SelectionRemove);
    }
    QAbstractItemView::selectionChanged(selected, deselected); // NOLINT(bugprone-parent-virtual-call): as above
}

void ListBoxView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitRowHeight();
}

// One line of text as the style draws an item of a list.
void ListBoxView::fitRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    // Any sample text serves, since every row shares one height.
    option.text = QStringLiteral("Xg");
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    verticalHeader()->setMinimumSectionSize(1);
    // Sections are fixed, so this height holds for present and later rows alike.
    verticalHeader()->setDefaultSectionSize(height);
}

} // namespace zarnu
