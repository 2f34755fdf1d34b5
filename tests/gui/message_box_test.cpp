// The program's message boxes answered as a user answers them: keys go to
// the focused widget, the window manager's close goes to the box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "controls/message_box.hpp"

namespace zarnu::test {
namespace {

// One thing the user does to the box on show.
enum class Act { Escape, Close, AltF4, Enter, Space, ClickText, ClickYes, ClickNo, ClickCancel, Y, N, C, Q };

struct BoxCase {
    const char* name;
    MsgButtons buttons;
    std::vector<Act> acts; // in order; the box must stay up until the last
    MsgAnswer expected;
};

// Named in the test log by its name, not by its bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

void act(QDialog& box, Act a)
{
    auto* buttons = box.findChild<QDialogButtonBox*>();
    auto click = [&](QDialogButtonBox::StandardButton which) {
        QPushButton* b = buttons->button(which);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the focus: the box is gone";
        QTest::keyClick(focus, k, m);
    };
    switch (a) {
    case Act::Escape: key(Qt::Key_Escape); break;
    case Act::Enter: key(Qt::Key_Return); break;
    case Act::Space: key(Qt::Key_Space); break;
    case Act::ClickText: QTest::mouseClick(box.findChild<QWidget*>(QStringLiteral("text")), Qt::LeftButton); break;
    case Act::AltF4: key(Qt::Key_F4, Qt::AltModifier); break;
    case Act::Close: box.close(); break; // what the window manager's close does
    case Act::ClickYes: click(QDialogButtonBox::Yes); break;
    case Act::ClickNo: click(QDialogButtonBox::No); break;
    case Act::ClickCancel: click(QDialogButtonBox::Cancel); break;
    case Act::Y: key(Qt::Key_Y); break;
    case Act::N: key(Qt::Key_N); break;
    case Act::C: key(Qt::Key_C); break;
    case Act::Q: key(Qt::Key_Q); break;
    }
}

class MessageBoxAnswers : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxAnswers, AsTheUserAnswered)
{
    const BoxCase& c = GetParam();
    std::vector<bool> upAfter;
    // Runs inside the box's own event loop, once it is on show.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QApplication::setActiveWindow(box);
        for (Act a : c.acts) {
            act(*box, a);
            upAfter.push_back(box->isVisible());
        }
        if (box->isVisible()) box->done(99); // the test's own way out, never an answer
    });
    QtMessageBox boxes;
    const MsgAnswer answer = boxes.show({"Do you want to save the changes you have made to your phone book?", kAppTitle,
                                         MsgIcon::Question, c.buttons});
    ASSERT_EQ(upAfter.size(), c.acts.size());
    for (std::size_t i = 0; i + 1 < upAfter.size(); ++i) EXPECT_TRUE(upAfter[i]) << "the box went at step " << i;
    EXPECT_FALSE(upAfter.back()) << "the last step did not answer the box";
    EXPECT_EQ(answer, c.expected);
}

const BoxCase kBoxCases[] = {
    {"YesNoEscapeThenEnterIsYes", MsgButtons::YesNo, {Act::Escape, Act::Enter}, MsgAnswer::Yes},
    {"YesNoCloseThenNoIsNo", MsgButtons::YesNo, {Act::Close, Act::ClickNo}, MsgAnswer::No},
    {"YesNoAltF4ThenYesIsYes", MsgButtons::YesNo, {Act::AltF4, Act::Close, Act::ClickYes}, MsgAnswer::Yes},
    {"YesNoCancelEscapeIsCancel", MsgButtons::YesNoCancel, {Act::Escape}, MsgAnswer::Cancel},
    {"YesNoCancelCloseIsCancel", MsgButtons::YesNoCancel, {Act::Close}, MsgAnswer::Cancel},
    {"YesNoCancelNo", MsgButtons::YesNoCancel, {Act::ClickNo}, MsgAnswer::No},
    {"YesNoCancelCancel", MsgButtons::YesNoCancel, {Act::ClickCancel}, MsgAnswer::Cancel},
    {"YesNoCancelEnterIsYes", MsgButtons::YesNoCancel, {Act::Enter}, MsgAnswer::Yes},
    {"OkEscapeIsOk", MsgButtons::Ok, {Act::Escape}, MsgAnswer::Ok},
    // A click on the text selects it; the keys still answer.
    {"OkClickTextThenEnterIsOk", MsgButtons::Ok, {Act::ClickText, Act::Enter}, MsgAnswer::Ok},
    {"OkClickTextThenSpaceIsOk", MsgButtons::Ok, {Act::ClickText, Act::Space}, MsgAnswer::Ok},
    {"YesNoClickTextThenEnterIsYes", MsgButtons::YesNo, {Act::ClickText, Act::Enter}, MsgAnswer::Yes},
    {"YesNoCancelClickTextThenSpaceIsYes", MsgButtons::YesNoCancel, {Act::ClickText, Act::Space}, MsgAnswer::Yes},
    // The underlined letters alone answer, as in a Windows message box; a
    // letter no button underlines does nothing.
    {"YesNoYIsYes", MsgButtons::YesNo, {Act::Y}, MsgAnswer::Yes},
    {"YesNoQThenNIsNo", MsgButtons::YesNo, {Act::Q, Act::N}, MsgAnswer::No},
    {"YesNoCancelNIsNo", MsgButtons::YesNoCancel, {Act::N}, MsgAnswer::No},
    // Cancel underlines nothing, as on Windows: Escape is its key.
    {"YesNoCancelCIsNothingThenEscapeIsCancel", MsgButtons::YesNoCancel, {Act::C, Act::Escape}, MsgAnswer::Cancel},
    {"YesNoCIsNothingThenYIsYes", MsgButtons::YesNo, {Act::C, Act::Y}, MsgAnswer::Yes},
};
INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxAnswers, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C copies the selected text, or the whole box when none is selected,
// laid out as Windows copies a message box.
TEST(MessageBoxCopy, CtrlCCopiesTheBox)
{
    const auto box = QtMessageBox::build({"Line one\r\nLine two", kAppTitle, MsgIcon::Question, MsgButtons::YesNo});
    box->show();
    QApplication::setActiveWindow(box.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const QString rule = QStringLiteral("---------------------------\n");
    EXPECT_EQ(QApplication::clipboard()->text(),
              rule + QStringLiteral("Zarnu\n") + rule + QStringLiteral("Line one\nLine two\n") + rule +
                  QStringLiteral("Yes   No   \n") + rule);
    auto* text = box->findChild<QLabel*>(QStringLiteral("text"));
    text->setSelection(5, 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one"));
    EXPECT_TRUE(box->isVisible()) << "copying answers nothing";
}

// The captions copied are in the order the box shows its buttons.
TEST(MessageBoxCopy, TheButtonsInTheOrderShown)
{
    const auto box = QtMessageBox::build({"?", kAppTitle, MsgIcon::Question, MsgButtons::YesNoCancel});
    box->show();
    QApplication::setActiveWindow(box.get());
    QList<QAbstractButton*> shown = box->findChild<QDialogButtonBox*>()->buttons();
    std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QString captions;
    for (QAbstractButton* b : shown) captions += b->text().remove(QLatin1Char('&')) + QStringLiteral("   ");
    EXPECT_EQ(captions, QStringLiteral("Yes   No   Cancel   ")) << "the box shows Windows' order";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_NE(QApplication::clipboard()->text().indexOf(QStringLiteral("\nYes   No   Cancel   \n")), -1)
        << QApplication::clipboard()->text().toStdString();
}

TEST(MessageBoxButtons, EachKindHasItsButtons)
{
    auto texts = [](MsgButtons b) {
        const auto box = QtMessageBox::build({"?", kAppTitle, MsgIcon::Question, b});
        std::vector<QDialogButtonBox::StandardButton> out;
        for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
            out.push_back(box->findChild<QDialogButtonBox*>()->standardButton(button));
        return out;
    };
    using B = QDialogButtonBox;
    EXPECT_EQ(texts(MsgButtons::Ok), (std::vector{B::Ok}));
    EXPECT_EQ(texts(MsgButtons::YesNo).size(), 2U);
    const auto three = texts(MsgButtons::YesNoCancel);
    ASSERT_EQ(three.size(), 3U);
    EXPECT_NE(std::find(three.begin(), three.end(), B::Cancel), three.end());
}

} // namespace
} // namespace zarnu::test
