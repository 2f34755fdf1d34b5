#pragma once
// A list box as the windows use it: the user's selections raise Click at
// once, and only when the row changes; a click on the row already selected
// raises it too, so that clicking a name always shows it. Adding, renaming
// and removing rows, and the quiet moves of the code, never raise it.
#include <functional>
#include <string>
#include <vector>

#include <QMetaObject>

class QWidget;

namespace zarnu {

class ListBoxView;

class ListBox {
public:
    // A list box on `parent`.
    explicit ListBox(QWidget* parent);
    ~ListBox();
    ListBox(const ListBox&) = delete;
    ListBox& operator=(const ListBox&) = delete;

    ListBoxView* widget() const { return list_; }

    int ListIndex() const;
    std::string Text() const;
    // Inserts at `index`, moving later rows down.
    void AddItem(const std::string& item, int index);
    void RemoveItem(int index);
    // Replaces the text of row `index`.
    void SetItemText(int index, const std::string& item);

    // For a list that shows rows kept elsewhere: replace every row, or move
    // the current row, without raising Click.
    void setRows(const std::vector<std::string>& rows);
    void setListIndexQuietly(int index);

    std::function<void()> Click;

private:
    int ListCount() const;
    void rowChanged();
    ListBoxView* list_ = nullptr;
    QMetaObject::Connection connection_;
    QMetaObject::Connection pressed_;
    QMetaObject::Connection clicked_;
    unsigned changes_ = 0;
    unsigned changesAtPress_ = 0;
    bool quiet_ = false;
};

} // namespace zarnu
