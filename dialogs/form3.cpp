/*
 * Asks for the password of the current book before the main window goes on opening it. showForBook
 * resets the prompt and shows the book's name, user, date and time. OK compares the entry with the
 * password in the current book state, then either hands over to the main window or counts a wrong
 * try. Cancel, or a third wrong try, drops the pending book. Either way out enables the main
 * window again.
 */
#include "dialogs/form3.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/forms.hpp"
#include "app/mdi_form1.hpp"
#include "editor/form2.hpp"
#include "platform/qt/twips.hpp"

namespace zarnu {

Form3::Form3(Forms& forms) : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), forms_(forms)
{
    setObjectName(QStringLiteral("Form3"));
    setModal(false);
    setFont(formFont());
    setFixedSize(twips(2925), twips(2955));

    // The QRect only carries four numbers in twips; twipsRect turns them into the real geometry.
    auto label = [this](const char* name, const QString& caption, QRect r) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(twipsRect(r.x(), r.y(), r.width(), r.height()));
        return l;
    };
    Label1 = label("Label1", QStringLiteral("A Password is required to open this Phone Book:"), {30, 60, 1965, 405});
    Label1->setWordWrap(true);
    // The "Label2" captions are placeholders until showForBook fills in the book's details.
    Label2 = label("Label2", QStringLiteral("Label2"), {30, 540, 2775, 285});
    Label3 = label("Label3", QStringLiteral("Label2"), {30, 900, 2775, 285});
    Label4 = label("Label4", QStringLiteral("Label2"), {30, 1260, 2775, 285});
    Label5 = label("Label5", QStringLiteral("Label2"), {30, 1620, 2775, 285});
    Label6 = label("Label6", QStringLiteral("Password:"), {30, 1980, 1305, 285});

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    setPasswordStars(Text1);
    Text1->setGeometry(twipsRect(30, 2220, 2805, 285));
    Label6->setBuddy(Text1);

    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(30, 2580, 1245, 315));
    // Enter in the password box presses OK. Cancel has autoDefault off, so it does not take over
    // as the default button when it gets the focus.
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipsRect(1590, 2610, 1245, 315));
    Command2->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);

    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
}

void Form3::showForBook(const CurrentBookState& book)
{
    // The same prompt can be shown more than once, so the last entry and the count of wrong tries
    // must not carry over.
    Text1->clear();
    WrongPasswordCount = 0;
    // rect() starts at the window's own corner, so the difference is the top-left position that
    // centres it: a screen centre of (959, 539) and a window centre of (99, 99) give (860, 440).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    Label2->setText(QString::fromStdString("Phone Book Name: " + book.BookName));
    Label3->setText(QString::fromStdString("User Name: " + book.UserName));
    Label4->setText(QString::fromStdString("Date Created: " + book.DateCreated));
    Label5->setText(QString::fromStdString("Time Created: " + book.TimeCreated));
    Text1->setFocus();
}

void Form3::Command1_Click()
{
    MDIForm1& main = forms_.mdiForm1();
    // The comparison is exact, including upper and lower case.
    if (Text1->text().toStdString() == forms_.currentBook().Password) {
        main.setEnabled(true);
        hide();
        main.OK();
        return;
    }
    forms_.services().messages.show({"That Password is Incorrect", kAppTitle, MsgIcon::Exclamation, MsgButtons::Ok});
    // Selected, so that the next key replaces it.
    Text1->setFocus();
    Text1->home(false);
    Text1->end(true);
    // The first two wrong tries leave the prompt open. The third shows the same message and then
    // cancels; only showForBook sets the count back to zero.
    ++WrongPasswordCount;
    if (WrongPasswordCount == 3) Command2_Click();
}

void Form3::Command2_Click()
{
    // The half-open book is not held by the editor's table, so Close Phone
    // Book asks nothing and writes nothing here.
    forms_.form2().Command4_Click();
    hide();
    // Other dialogs read this shared list too, so no elements are left in it for them.
    forms_.splitFrm().result_lst.Clear();
    MDIForm1& main = forms_.mdiForm1();
    // The pending book goes while the main window is still disabled, so the user cannot act on it
    // in between.
    main.dropPendingBook();
    main.setEnabled(true);
}

// OK and Cancel call hide(), which sends no close event, so refusing the event here does not hold
// them up.
void Form3::closeEvent(QCloseEvent* event)
{
    // No close box: the prompt is left only through OK or Cancel.
    event->ignore();
}

} // namespace zarnu
