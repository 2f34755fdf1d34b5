#include "dialogs/password_prompt.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "controls/device_pixels.hpp"
#include "controls/twips.hpp"
#include "controls/window_behaviour.hpp"

namespace zarnu {

PasswordPrompt::PasswordPrompt(BookSession& session, MessageBox& messages)
    // On top: the main window is disabled while the prompt waits, and the
    // Open dialog, which stays usable, must never bury it.
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), session_(session),
      messages_(messages)
{
    setObjectName(QStringLiteral("Form3"));
    keep_on_whole_pixels(this);
    setModal(false);
    setFont(formFont());
    setFixedSize(twips(2925), twips(2955));

    auto label = [this](const char* name, const QString& caption, QRect r) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(twipsRect(r.x(), r.y(), r.width(), r.height()));
        return l;
    };
    QLabel* heading =
        label("Label1", QStringLiteral("A Password is required to open this Phone Book:"), {30, 60, 1965, 405});
    heading->setWordWrap(true);
    // The prompt has no title bar to name it: a screen reader names it by
    // its heading.
    setAccessibleName(QStringLiteral("A Password is required to open this Phone Book"));
    bookLine_ = label("Label2", QStringLiteral("Label2"), {30, 540, 2775, 285});
    userLine_ = label("Label3", QStringLiteral("Label2"), {30, 900, 2775, 285});
    dateLine_ = label("Label4", QStringLiteral("Label2"), {30, 1260, 2775, 285});
    timeLine_ = label("Label5", QStringLiteral("Label2"), {30, 1620, 2775, 285});
    QLabel* passwordLabel = label("Label6", QStringLiteral("Password:"), {30, 1980, 1305, 285});

    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("Text1"));
    setPasswordStars(password_);
    password_->setGeometry(twipsRect(30, 2220, 2805, 285));
    passwordLabel->setBuddy(password_);

    okButton_ = new QPushButton(QStringLiteral("&OK"), this);
    okButton_->setObjectName(QStringLiteral("Command1"));
    okButton_->setGeometry(twipsRect(30, 2580, 1245, 315));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("Command2"));
    cancelButton_->setGeometry(twipsRect(1590, 2610, 1245, 315));
    cancelButton_->setAutoDefault(false);
    connect(okButton_, &QPushButton::clicked, this, &PasswordPrompt::tryPassword);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { session_.cancelPassword(); });

    setTabOrder(password_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    press_focused_button_on_enter(this);

    connections_.push_back(session_.passwordRequested.connect([this] { showForPendingBook(); }));
    connections_.push_back(session_.stateChanged.connect([this] { applyState(); }));
}

void PasswordPrompt::showIfWaiting()
{
    if (session_.pending()) showForPendingBook();
}

void PasswordPrompt::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // Without a title bar the window manager draws no edge either: a thin
    // border of its own keeps the prompt apart from what lies behind it.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PasswordPrompt::showForPendingBook()
{
    const auto& pending = session_.pending();
    if (!pending) return;
    password_->clear();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    const BookHeader& h = pending->header;
    bookLine_->setText(QString::fromStdString("Phone Book Name: " + h.BookName));
    userLine_->setText(QString::fromStdString("User Name: " + h.UserName));
    dateLine_->setText(QString::fromStdString("Date Created: " + h.DateCreated));
    timeLine_->setText(QString::fromStdString("Time Created: " + h.TimeCreated));
    password_->setFocus();
}

void PasswordPrompt::applyState()
{
    // The prompt goes when its book is let in, cancelled, replaced by a book
    // without a password or dropped for a new book.
    if (!session_.pending() && isVisible()) hide();
}

void PasswordPrompt::tryPassword()
{
    const auto result = session_.checkPassword(password_->text().toStdString());
    if (result == BookSession::PasswordCheck::Accepted) return;
    messages_.show({"That Password is Incorrect", kAppTitle, MsgIcon::Exclamation, MsgButtons::Ok});
    // Selected, so that the next key replaces it.
    password_->setFocus();
    password_->home(false);
    password_->end(true);
    if (result == BookSession::PasswordCheck::WrongLastTry) session_.cancelPassword();
}

void PasswordPrompt::closeEvent(QCloseEvent* event)
{
    // No close box: the prompt is left only through OK or Cancel. The end of
    // the program does not ask it.
    event->ignore();
}

} // namespace zarnu
