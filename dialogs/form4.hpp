#pragma once
#include <QTabWidget>
#include <QWidget>
#include <memory>

#include "platform/qt/common_dialog.hpp"
#include "platform/qt/list_box.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarnu {

class Forms;

// The tab control of the Open dialog: two captioned tabs, a settable
// current tab and height, and Click when the current tab changes.
class SSTab : public QTabWidget {
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
    int Tab() const { return currentIndex(); }
    void SetTab(int tab) { setCurrentIndex(tab); }
    // Where a control positioned in twips within the tab control lands on
    // its page.
    QPoint pageOffset() const;
};

// The Open dialog with its Browse and Recent tabs.
class Form4 : public QWidget {
    Q_OBJECT
public:
    explicit Form4(Forms& forms);
    ~Form4() override;

    void Load();
    void SSTab1_Click();
    void Command1_Click(); // OK on Browse
    void Command2_Click(); // Browse
    void Cancel();         // Command3 and Command4
    void Command5_Click(); // Clear List
    void Command6_Click(); // OK on Recent
    void List1_DblClick();

    // The outer window height in pixels, title bar and borders included.
    int outerHeight() const;

    CommonDialog Com1;
    SSTab* SSTab1;
    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    std::unique_ptr<ListBox> List1;
    std::unique_ptr<ListBox> List2;
    QPushButton* Command4;
    QPushButton* Command5;
    QPushButton* Command6;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recordRecent(const std::string& title, const std::string& path);
    Forms& forms_;
};

} // namespace zarnu
