#include "controls/list_box.hpp"

#include "controls/list_box_view.hpp"

#include <QItemSelectionModel>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zarnu {

namespace {
// Silences Click for a while and then restores what was there before, so
// that nested quiet changes do not end each other's quiet.
class Quiet {
public:
    explicit Quiet(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Quiet() { flag_ = was_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    bool& flag_;
    bool was_;
};
} // namespace

namespace {
// An item view that has never been given a current row picks the first one
// when it takes the focus, which would read as the user's choice. Setting
// "no row" on purpose stops that.
void noCurrentRowYet(ListBoxView* list)
{
    list->setCurrentIndex(QModelIndex());
}
} // namespace

ListBox::ListBox(QWidget* parent) : list_(new ListBoxView(parent))
{
    connection_ = QObject::connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, list_,
                                   [this] { rowChanged(); });
    pressed_ = QObject::connect(list_, &QAbstractItemView::pressed, list_, [this] { changesAtPress_ = changes_; });
    clicked_ = QObject::connect(list_, &QAbstractItemView::clicked, list_, [this] {
        if (changes_ == changesAtPress_ && Click) Click();
    });
    noCurrentRowYet(list_);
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

std::string ListBox::Text() const
{
    const int row = list_->currentRow();
    return row >= 0 ? list_->text(row).toStdString() : std::string();
}

void ListBox::AddItem(const std::string& item, int index)
{
    const int current = list_->currentRow();
    const Quiet quiet(quiet_);
    list_->rows().insert(index, QString::fromStdString(item));
    const int keep = current >= index && current >= 0 ? current + 1 : current;
    if (list_->currentRow() != keep) list_->setCurrentRow(keep);
}

void ListBox::RemoveItem(int index)
{
    if (index < 0 || index >= ListCount()) throw std::out_of_range("Invalid procedure call or argument");
    const int current = ListIndex();
    // The removed row was current: none is. A row above it moved: follow it.
    const int keep = current == index ? -1 : (current > index ? current - 1 : current);
    const Quiet quiet(quiet_);
    list_->rows().remove(index);
    if (keep < 0) list_->clearSelection();
    if (list_->currentRow() != keep) list_->setCurrentRow(keep);
}

void ListBox::SetItemText(int index, const std::string& item)
{
    if (index < 0 || index >= ListCount()) throw std::out_of_range("Invalid procedure call or argument");
    list_->rows().rename(index, QString::fromStdString(item));
}

void ListBox::setRows(const std::vector<std::string>& rows)
{
    const Quiet quiet(quiet_);
    std::vector<QString> all;
    all.reserve(rows.size());
    for (const auto& s : rows) all.push_back(QString::fromStdString(s));
    list_->rows().replaceAll(std::move(all));
    noCurrentRowYet(list_);
}

void ListBox::setListIndexQuietly(int index)
{
    const Quiet quiet(quiet_);
    if (index < 0) list_->clearSelection();
    list_->setCurrentRow(index);
}

} // namespace zarnu
