// What a screen reader is given for the program's controls, read from the
// interfaces themselves (the AT-SPI test reads them from outside).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <memory>

#include "controls/accessible.hpp"
#include "controls/list_box.hpp"
#include "controls/list_box_view.hpp"

namespace zarnu::test {
namespace {

// The program's interfaces are installed before each test body, since the tests ask for a widget's
// interface straight away.
class Accessible : public ::testing::Test {
protected:
    void SetUp() override { install_accessible_interfaces(); }
};

TEST_F(Accessible, AListBoxIsAListOfItsRowsAndFollowsTheirChanges)
{
    QWidget form;
    ListBox list(&form);
    // Each name goes in at the next position, 0 to 2, so "Cy" is child 2 below.
    int at = 0;
    for (const char* name : {"Ann", "Bob", "Cy"}) list.AddItem(name, at++);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list.widget());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::List);
    ASSERT_EQ(face->childCount(), 3);
    // Held across the removal below, to learn what an interface answers when a client keeps it too
    // long.
    QAccessibleInterface* last = face->child(2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->role(), QAccessible::ListItem);
    EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("Cy"));
    EXPECT_EQ(face->indexOfChild(last), 2);
    EXPECT_EQ(last->parent(), face);
    EXPECT_EQ(face->child(1), face->child(1)) << "one interface a row, kept";
    // The two indexes just outside 0 to 2 give null, not a clamped row.
    EXPECT_EQ(face->child(3), nullptr);
    EXPECT_EQ(face->child(-1), nullptr);

    list.widget()->setCurrentRow(1);
    EXPECT_TRUE(face->child(1)->state().selected);
    EXPECT_FALSE(face->child(0)->state().selected);

    // Removing "Ann" moves "Cy" up to row 1, yet the interface held for "Cy" is the one that
    // becomes invalid. An interface belongs to a row number: with two rows left, number 2 is the
    // one that is gone.
    list.RemoveItem(0);
    ASSERT_EQ(face->childCount(), 2);
    EXPECT_EQ(face->child(0)->text(QAccessible::Name), QStringLiteral("Bob"));
    EXPECT_FALSE(last->isValid()) << "a row that is gone";
    EXPECT_EQ(face->indexOfChild(last), -1);
    EXPECT_TRUE(last->text(QAccessible::Name).isEmpty());
}

TEST_F(Accessible, AComboBoxIsNamedByItsLabelNotItsText)
{
    QWidget form;
    auto* box = new QComboBox(&form);
    box->setEditable(true);
    // The same interface is used to the end of the test, so the name has to be worked out at each
    // question and not fixed when the interface is made.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box); // before the label exists
    ASSERT_NE(face, nullptr);
    // The text equals the label's words apart from "User", so a name taken from the wrong source
    // shows up in the comparisons.
    box->setEditText(QStringLiteral("Name:"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Name:")) << "no label: its text, as Qt names it";
    // The ampersand marks the shortcut key and must not reach the spoken name.
    auto* label = new QLabel(QStringLiteral("&User Name:"), &form);
    label->setBuddy(box);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("User Name:"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("Name:"));
    box->setAccessibleName(QStringLiteral("Who"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Who")) << "a name of its own wins";
}

// A form of the program's own that is shown as a dialog is a dialog; the
// program's other widgets and Qt's keep their own roles.
class Form : public QWidget {
    Q_OBJECT
};

TEST_F(Accessible, AFormShownAsADialogIsADialog)
{
    Form form;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(face, nullptr);
    // The flags are set after the interface was fetched, so the role must follow the window's
    // present state.
    form.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    EXPECT_EQ(face->role(), QAccessible::Dialog);
    // Giving it a parent clears its window flags, which makes it a plain child: the same class is
    // then no dialog. It is declared after the form and so destroyed before it, and the form never
    // deletes it.
    Form inner;
    inner.setParent(&form);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&inner)->role(), QAccessible::Client);
    QLineEdit edit(&form);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&edit)->role(), QAccessible::EditableText);
}

} // namespace
} // namespace zarnu::test

#include "accessible_test.moc"
