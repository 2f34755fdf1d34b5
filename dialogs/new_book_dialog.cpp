#include "dialogs/new_book_dialog.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/field_file.hpp"
#include "controls/field_validator.hpp"
#include "controls/device_pixels.hpp"
#include "controls/twips.hpp"
#include "controls/window_behaviour.hpp"

namespace zarnu {

namespace {
constexpr const char* kClearList = "-Clear List-";
}

NewBookDialog::NewBookDialog(BookSession& session, MessageBox& messages, FileDialogs& fileDialogs,
                             TextStore& store, UserNameHistory& history, Clock clock)
    : session_(session), messages_(messages), store_(store), history_(history), clock_(std::move(clock)),
      fileDialogs_(fileDialogs)
{
    setUpForm(this, "Form1", QStringLiteral("New Phone Book"));
    keep_on_whole_pixels(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(twips(3210), twips(2460));

    auto label = [this](const char* name, const char* caption, int top) {
        auto* l = new QLabel(QString::fromLatin1(caption), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(twipsRect(90, top, 2175, 285));
        return l;
    };
    auto* validator = new FieldValidator(this);
    QLabel* nameLabel = label("Label1", "New Phone Book Name:", 60);
    bookName_ = new QLineEdit(QStringLiteral("Phone Book 1"), this);
    bookName_->setObjectName(QStringLiteral("Text2"));
    bookName_->setGeometry(twipsRect(90, 300, 3045, 285));
    bookName_->setValidator(validator);
    nameLabel->setBuddy(bookName_);

    QLabel* userLabel = label("Label2", "User Name:", 900);
    userName_ = new QComboBox(this);
    userName_->setObjectName(QStringLiteral("Combo1"));
    // An editable combo box takes a typed text that matches an item for a
    // choice when editing ends (Enter, Tab, a click elsewhere): it reacts to
    // its line edit's returnPressed and editingFinished by emitting
    // activated. Only a choice from the drop-down list is one, so the box's
    // own reaction is bracketed by ours: connected before it, and after.
    auto* edit = new QLineEdit;
    for (auto finished : {&QLineEdit::returnPressed, &QLineEdit::editingFinished})
        connect(edit, finished, this, [this] { finishingEdit_ = true; });
    userName_->setLineEdit(edit);
    for (auto finished : {&QLineEdit::returnPressed, &QLineEdit::editingFinished})
        connect(edit, finished, this, [this] { finishingEdit_ = false; });
    userName_->setInsertPolicy(QComboBox::NoInsert);
    userName_->setCompleter(nullptr); // what is typed stays typed
    userName_->setGeometry(twipsRect(90, 1110, 3045, 315));
    userName_->setEditText(QStringLiteral("Name:"));
    edit->setValidator(validator);
    userLabel->setBuddy(userName_);
    userName_->lineEdit()->setAccessibleName(userLabel->text()); // the box a reader is in while typing
    connect(userName_, &QComboBox::activated, this, [this](int index) {
        if (!finishingEdit_) nameChosen(index);
    });
    connect(edit, &QLineEdit::textEdited, this, [this] { chosen_ = -1; });

    QLabel* passwordLabel = label("Label3", "Password:", 1530);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("Text3"));
    setPasswordStars(password_);
    password_->setGeometry(twipsRect(90, 1770, 3045, 285));
    password_->setValidator(validator);
    passwordLabel->setBuddy(password_);

    okButton_ = new QPushButton(QStringLiteral("&OK"), this);
    okButton_->setObjectName(QStringLiteral("Command1"));
    okButton_->setGeometry(twipsRect(90, 2100, 1275, 315));
    cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("Command2"));
    cancelButton_->setGeometry(twipsRect(1860, 2100, 1275, 315));
    connect(okButton_, &QPushButton::clicked, this, &NewBookDialog::createBook);
    connect(cancelButton_, &QPushButton::clicked, this, &NewBookDialog::cancel);

    // The password box comes before the user-name box.
    setTabOrder(bookName_, password_);
    setTabOrder(password_, userName_);
    setTabOrder(userName_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    press_focused_button_on_enter(this);

    loadHistory();
}

NewBookDialog::~NewBookDialog()
{
    // The line edit ends its editing when the dialog's children go, after
    // this part of the dialog has gone: it must not reach the slots here.
    userName_->lineEdit()->disconnect(this);
    userName_->disconnect(this);
}

void NewBookDialog::loadHistory()
{
    const auto names = history_.load();
    if (!names) return; // unreadable: an empty list, without "-Clear List-"
    const QString text = userName_->currentText();
    for (const std::string& name : *names) userName_->addItem(QString::fromStdString(name));
    userName_->addItem(QString::fromLatin1(kClearList));
    userName_->setEditText(text); // adding the names does not change the box
    chosen_ = -1;
}

void NewBookDialog::nameChosen(int index)
{
    chosen_ = index;
    if (index != userName_->count() - 1 || userName_->itemText(index) != QString::fromLatin1(kClearList)) return;
    history_.clear();
    userName_->clear();
    userName_->setEditText(QString());
    loadHistory();
}

void NewBookDialog::createBook()
{
    if (bookName_->text().isEmpty()) {
        messages_.show({"You must have a name for your phone book.", kAppTitle, MsgIcon::Information, MsgButtons::Ok});
        return;
    }
    if (userName_->currentText().isEmpty()) {
        messages_.show({"You must have a user name.", kAppTitle, MsgIcon::Information, MsgButtons::Ok});
        return;
    }
    const std::string user = userName_->currentText().toStdString();
    if (chosen_ < 0) history_.append(user);

    const auto chosen = choose_file(fileDialogs_, FileDialogKind::Save, "Phone Books (.qdl)|*.qdl*");
    if (!chosen) return;
    const auto [date, time] = clock_ ? clock_() : system_date_time();
    const BookHeader header{bookName_->text().toStdString(), user, password_->text().toStdString(), date, time};
    std::string path = chosen->name;
    if (!path.ends_with(".qdl")) path += ".qdl";
    // A book with a password is its owner's alone.
    const WrittenFile written = write_book_file(store_, path, header, {});
    if (tell_write_problem(messages_, written,
                           {"The name, user name or password is too long for a phone book, so it was not created.",
                            "The phone book could not be created."}))
        return;
    hide();
    session_.newBookCreated(path);
}

void NewBookDialog::cancel()
{
    hide();
    session_.newBookCancelled();
}

void NewBookDialog::closeEvent(QCloseEvent* event)
{
    cancel();
    event->accept();
    emit closedByUser();
}

} // namespace zarnu
