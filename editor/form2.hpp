#pragma once
#include <QGroupBox>
#include <QMdiSubWindow>
#include <array>
#include <memory>

#include "platform/qt/common_dialog.hpp"
#include "platform/qt/list_box.hpp"
#include "platform/rich_text_box.hpp"

class QLineEdit;
class QPushButton;

namespace zarnu {

class Forms;

// A frame whose own area is clickable: a press that no child takes (the
// frame itself, or a disabled field) is the frame's Click.
class ClickableFrame : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The editor: the entry list, the ten fields and the five buttons. The
// entry table is held in List1 (names) and nine hidden columns.
class Form2 : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit Form2(Forms& forms);
    ~Form2() override;

    // Public operations other windows call.
    bool Decrypt(); // false when the holder could not be deciphered or was empty
    bool Encrypt(); // false when the holder was not enciphered
    // Close Phone Book. False only when the save its question asked for
    // failed: the book then stays on show.
    bool Command4_Click();
    void List1_Click();

    // The other handlers, public so that the menus and tests reach them.
    void Command1_Click();
    void Frame1_Click();
    void ent_Click();
    void rem_Click();
    void Command2_Click();
    void Command3_Click();
    void Command5_Click();

    // Showing the editor for a book: book menus on, editor on show; from now
    // the table holds the book named by BookPath.
    void showForBook();
    // The table no longer holds that book (emptied for another one).
    void releaseBook() { holdsBook_ = false; }
    bool holdsBook() const { return holdsBook_; }

    // Column k (0 = List1 ... 9 = List10) of the entry table.
    ListBox& List(int k) { return *lists_[static_cast<std::size_t>(k)]; }
    ListBox& List1() { return List(0); }
    // Field k (0 = Text2 ... 9 = Text11).
    QLineEdit* Field(int k) const { return fields_[static_cast<std::size_t>(k)]; }
    void clearTable();

    RichTextBox Text1;
    CommonDialog Com1;
    ClickableFrame* Frame1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command4;
    QPushButton* Command5;
    QWidget* content() const { return content_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setFieldsEnabled(bool enabled);
    void noneEnteredRule(int k);
    bool tooLongToRead(const std::string& text);

    Forms& forms_;
    QWidget* content_;
    std::array<std::unique_ptr<ListBox>, 10> lists_;
    std::array<QLineEdit*, 10> fields_{};
    bool holdsBook_ = false;
};

} // namespace zarnu
