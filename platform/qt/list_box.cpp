/*
 * Wraps a QListWidget and reports to the Click callback, both from changes of the current row and
 * from mouse clicks. Unmuted row changes are counted in changes_, and the mouse handlers compare
 * that count between press and click. Inserting at an index, removing and clearing set quiet_
 * while they work, so the row changes Qt signals meanwhile reach neither the count nor the
 * callback.
 */
#include "platform/qt/list_box.hpp"

#include <QListWidget>
#include <QStringList>
#include <stdexcept>

namespace zarnu {

ListBox::ListBox(QWidget* parent) : list_(new QListWidget(parent))
{
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    connection_ = QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int) { rowChanged(); });
    pressed_ = QObject::connect(list_, &QAbstractItemView::pressed, list_, [this] { changesAtPress_ = changes_; });
    clicked_ = QObject::connect(list_, &QAbstractItemView::clicked, list_, [this] {
        if (changes_ == changesAtPress_ && Click) Click();
    });
}

ListBox::~ListBox()
{
    // The widget outlives this wrapper while its parent is torn down.
    QObject::disconnect(connection_);
    QObject::disconnect(pressed_);
    QObject::disconnect(clicked_);
}

void ListBox::rowChanged()
{
    if (quiet_) return;
    ++changes_;
    if (Click) Click();
}

int ListBox::ListCount() const { return list_->count(); }

int ListBox::ListIndex() const { return list_->currentRow(); }

void ListBox::SetListIndex(int index)
{
    // -1 stands for no current row and is accepted: with three rows the range is -1 to 2.
    if (index < -1 || index >= list_->count()) throw std::out_of_range("Invalid property value");
    // Setting the index it already has returns here, without a Click.
    if (index == list_->currentRow()) return;
    if (index < 0) {
        // Clearing the current row must not leave a row looking selected.
        {
            const bool was = quiet_;
            // The former value is put back rather than false, so a call made while the list is
            // muted leaves it muted.
            quiet_ = true;
            list_->clearSelection();
            quiet_ = was;
        }
        // This runs outside the muted block, so going from a row to none does raise Click.
        list_->setCurrentRow(-1);
        return;
    }
    list_->setCurrentRow(index);
}

std::string ListBox::Text() const
{
    const QListWidgetItem* item = list_->currentItem();
    return item ? item->text().toStdString() : std::string();
}

std::string ListBox::List(int index) const
{
    // item() gives null for an index out of range, so List answers with an empty string where
    // SetListIndex and RemoveItem throw.
    const QListWidgetItem* item = list_->item(index);
    return item ? item->text().toStdString() : std::string();
}

void ListBox::AddItem(const std::string& item)
{
    list_->addItem(QString::fromStdString(item));
}

void ListBox::AddItems(const std::vector<std::string>& items)
{
    QStringList all;
    all.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& s : items) all << QString::fromStdString(s);
    list_->addItems(all);
}

void ListBox::AddItem(const std::string& item, int index)
{
    const int current = list_->currentRow();
    quiet_ = true;
    list_->insertItem(index, QString::fromStdString(item));
    // The current row stays on the same item: with row 2 current, an insert at 1 or 2 makes it row
    // 3, and an insert at 3 leaves it at 2.
    const int keep = current >= index && current >= 0 ? current + 1 : current;
    if (list_->currentRow() != keep) list_->setCurrentRow(keep);
    quiet_ = false;
}

void ListBox::RemoveItem(int index)
{
    if (index < 0 || index >= list_->count()) throw std::out_of_range("Invalid procedure call or argument");
    const int current = list_->currentRow();
    // The removed row was current: none is. A row above it moved: follow it.
    const int keep = current == index ? -1 : (current > index ? current - 1 : current);
    quiet_ = true;
    // takeItem hands the item over to the caller, so it must be deleted here. Qt may make a
    // neighbour current when the current row goes; the lines below undo that.
    delete list_->takeItem(index);
    if (keep < 0) list_->clearSelection();
    if (list_->currentRow() != keep) list_->setCurrentRow(keep);
    quiet_ = false;
}

void ListBox::Clear()
{
    quiet_ = true;
    list_->clear();
    quiet_ = false;
}

} // namespace zarnu
