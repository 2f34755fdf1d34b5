/*
 * Shows the dialog that creates a phone book and, on OK, writes a file holding its encrypted
 * header. Text1 is one holder used in turn for the name history in na.qds and for the header, so
 * each step sets or loads its text before relying on it. Load fills the user-name list from the
 * history. OK checks the boxes, records a typed name, asks for a path, saves the header and passes
 * the path to the main window through the current book state. Cancel and closing the window both
 * give control back to the main window.
 */
#include "dialogs/form1.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/forms.hpp"
#include "app/mdi_form1.hpp"
#include "core/book.hpp"
#include "core/split.hpp"
#include "platform/holder_cipher.hpp"
#include "platform/paths.hpp"
#include "platform/qt/field_validator.hpp"
#include "platform/qt/twips.hpp"

namespace zarnu {

namespace {
constexpr const char* kClearList = "-Clear List-";
}

Form1::Form1(Forms& forms) : Com1(forms.services().fileDialogs), forms_(forms)
{
    setUpForm(this, "Form1", QStringLiteral("New Phone Book"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(twips(3210), twips(2460));

    // Positions and sizes here are in twips; twipsRect converts them for Qt.
    auto label = [this](const char* name, const char* caption, int top) {
        auto* l = new QLabel(QString::fromLatin1(caption), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(twipsRect(90, top, 2175, 285));
        return l;
    };
    auto* validator = new FieldValidator(this);
    QLabel* label1 = label("Label1", "New Phone Book Name:", 60);
    Text2 = new QLineEdit(QStringLiteral("Phone Book 1"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(twipsRect(90, 300, 3045, 285));
    Text2->setValidator(validator);
    label1->setBuddy(Text2);

    QLabel* label2 = label("Label2", "User Name:", 900);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setCompleter(nullptr); // what is typed stays typed
    Combo1->setGeometry(twipsRect(90, 1110, 3045, 315));
    Combo1->setEditText(QStringLiteral("Name:"));
    Combo1->lineEdit()->setValidator(validator);
    label2->setBuddy(Combo1);
    connect(Combo1, &QComboBox::activated, this, &Form1::Combo1_Click);
    // textEdited fires for the user's typing but not for text set by code, so picking a list entry
    // keeps its index. The -1 marks the name as typed, which Command1_Click tests.
    connect(Combo1->lineEdit(), &QLineEdit::textEdited, this, [this] { chosen_ = -1; });

    QLabel* label3 = label("Label3", "Password:", 1530);
    Text3 = new QLineEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    setPasswordStars(Text3);
    Text3->setGeometry(twipsRect(90, 1770, 3045, 285));
    Text3->setValidator(validator);
    label3->setBuddy(Text3);

    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(90, 2100, 1275, 315));
    Command2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipsRect(1860, 2100, 1275, 315));
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);

    // The password box comes before the user-name box.
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Combo1);
    setTabOrder(Combo1, Command1);
    setTabOrder(Command1, Command2);
}

bool Form1::Encrypt()
{
    return EncryptHolder(Text1, forms_.services().messages) == HolderCipherResult::Ok;
}

bool Form1::Decrypt()
{
    // Everything but Failed passes, whereas Encrypt takes Ok alone, since its caller must not save
    // a header that was not encrypted.
    return DecryptHolder(Text1, forms_.services().messages, EmptyDecrypt::Silent) != HolderCipherResult::Failed;
}

void Form1::Load()
{
    try {
        Text1.LoadFile(program_file(forms_.services().programFolder, "na.qds"));
    } catch (const StoreError&) {
        // Without a readable history the list gets no entries, not even the one that clears it.
        return;
    }
    split_frm& split = forms_.splitFrm();
    // A failed split leaves nothing, never another file's elements (a
    // book's header, say) to be shown here.
    split.SplitFresh(Text1.Text());
    for (const std::string& name : split.result_lst.items()) Combo1->addItem(QString::fromStdString(name));
    // The result list belongs to the shared split form, so it is emptied once its names are
    // copied.
    split.result_lst.Clear();
    Combo1->addItem(QString::fromLatin1(kClearList));
    chosen_ = -1;
}

void Form1::Combo1_Click(int index)
{
    chosen_ = index;
    // The clearing entry is the last one Load adds. Testing the position as well as the text lets
    // a user name spelled the same, higher in the list, count as a name.
    if (index != Combo1->count() - 1 || Combo1->itemText(index) != QString::fromLatin1(kClearList)) return;
    Text1.SetText("");
    try {
        Text1.SaveFile(program_file(forms_.services().programFolder, "na.qds"));
    } catch (const StoreError&) {
    }
    // Load rebuilds the list from the file, so if the save failed the old names come back.
    Combo1->clear();
    Combo1->setEditText(QString());
    Load();
}

void Form1::addToHistory(const std::string& name)
{
    const std::string file = program_file(forms_.services().programFolder, "na.qds");
    std::vector<std::string> names;
    try {
        Text1.LoadFile(file);
        if (!Text1.Text().empty()) {
            // A history that cannot be split is given up: names stays empty and the new name
            // starts a fresh one.
            if (auto old = split_fields(Text1.Text())) names = std::move(*old);
        }
    } catch (const StoreError&) {
    }
    names.push_back(name);
    // The oldest names go first when the history would grow too long to read.
    std::string text = join_fields(names);
    // The new name stands last and is never dropped, even if it is too long by itself. With three
    // names too long together, the first goes and the other two are joined and measured again.
    while (names.size() > 1 && !fits_split_limit(text)) {
        names.erase(names.begin());
        text = join_fields(names);
    }
    Text1.SetText(text);
    try {
        Text1.SaveFile(file);
    } catch (const StoreError&) {
        // The history is a convenience; the book is still created.
    }
}

void Form1::Command1_Click()
{
    MessageBox& messages = forms_.services().messages;
    if (Text2->text().isEmpty()) {
        messages.show({"You must have a name for your phone book.", kAppTitle, MsgIcon::Information, MsgButtons::Ok});
        return;
    }
    if (Combo1->currentText().isEmpty()) {
        messages.show({"You must have a user name.", kAppTitle, MsgIcon::Information, MsgButtons::Ok});
        return;
    }
    const std::string user = Combo1->currentText().toStdString();
    // A name picked from the list is already in the history. A typed one is recorded before the
    // file dialog opens, so it is remembered even if that dialog is cancelled.
    if (chosen_ < 0) addToHistory(user);

    // Cancelling the file dialog leaves this one open with its entries.
    if (!Com1.Choose(CommonDialog::Kind::Save, "Phone Books (.qdl)|*.qdl*")) return;
    // The now service is optional; when it is not set, the system's locale and clock are used.
    const auto [date, time] = forms_.services().now ? forms_.services().now() : system_date_time();
    // This replaces the history that addToHistory may have left in Text1, so it must come after
    // that call.
    Text1.SetText(header_text({Text2->text().toStdString(), user, Text3->text().toStdString(), date, time}));
    if (!Encrypt()) return; // the header is never written plain
    std::string path = Com1.FileName();
    // A name typed as "friends" is saved as "friends.qdl".
    if (!path.ends_with(".qdl")) path += ".qdl";
    try {
        Text1.SaveFile(path);
    } catch (const StoreError& e) {
        messages.show({"The phone book could not be created.\r\n" + std::string(e.what()), kAppTitle,
                       MsgIcon::Critical, MsgButtons::Ok});
        // The dialog stays open for another try. The current book state is set only after a
        // successful save, so a failure here leaves it unchanged.
        return;
    }
    CurrentBookState& book = forms_.currentBook();
    book.NewBookPath = path;
    book.BookPath = path;
    MDIForm1& main = forms_.mdiForm1();
    main.setEnabled(true);
    hide();
    main.NewOpen();
}

void Form1::Command2_Click()
{
    hide();
    MDIForm1& main = forms_.mdiForm1();
    main.setBookMenus(false);
    main.setEnabled(true);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closing the window counts as Cancel. The discard comes last, after the steps that still use
    // this dialog.
    Command2_Click();
    event->accept();
    forms_.discard(this);
}

} // namespace zarnu
