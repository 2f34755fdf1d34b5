#pragma once
// The widget behind a list box: one column of names drawn from a plain
// vector. Adding, removing or renaming one row costs the same in a list of
// thousands as in a list of ten, because the rows have one height and
// nothing is laid out again but the scroll range (a QListView lays out
// every row after each insert or removal).
#include <QAbstractListModel>
#include <QTableView>
#include <QString>
#include <vector>

namespace zarnu {

class ListBoxRows : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QString& text(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    void insert(int row, const QString& text);
    void remove(int row);
    void rename(int row, const QString& text);
    void replaceAll(std::vector<QString> rows);

private:
    std::vector<QString> rows_;
};

class ListBoxView : public QTableView {
    Q_OBJECT
public:
    explicit ListBoxView(QWidget* parent = nullptr);

    int count() const { return rows_->rowCount(); }
    // -1 when no row is current.
    int currentRow() const;
    // Makes `row` current and the only row selected; -1 clears both.
    void setCurrentRow(int row);
    QString text(int row) const { return rows_->text(row); }

    ListBoxRows& rows() { return *rows_; }

protected:
    void changeEvent(QEvent* event) override;
    // A table tells a screen reader of its cells, counting header cells;
    // this list tells of its rows.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void fitRowHeight();
    ListBoxRows* rows_;
};

} // namespace zarnu
