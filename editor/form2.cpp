/*
 * Runs the phone book's editing window and keeps the entry table itself, as ten list boxes of
 * equal length in which row r of each belongs to the same entry. The mode is held in two captions:
 * Frame1's title tells adding from displaying, and Command1 reads "OK" while an entry is being
 * replaced. List1_Click, Frame1_Click and ent_Click switch between these modes, and Command1_Click
 * acts on the one in force. Entry files pass through Text1, which holds the plain text and then
 * the enciphered text. Closing by button or by close box goes through Command4_Click, which may
 * first ask to save.
 */
#include "editor/form2.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "app/forms.hpp"
#include "app/mdi_form1.hpp"
#include "core/book.hpp"
#include "core/split.hpp"
#include "platform/holder_cipher.hpp"
#include "platform/qt/field_validator.hpp"
#include "platform/qt/twips.hpp"

namespace zarnu {

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    QGroupBox::mousePressEvent(event);
    // This clicked is the class's own signal and hides QGroupBox::clicked(bool), which belongs to
    // checkable boxes. Handlers have to connect to ClickableFrame::clicked.
    if (event->button() == Qt::LeftButton) emit clicked();
}

namespace {

struct FieldLayout {
    const char* label;
    QRect labelRect;
    QRect fieldRect;
};

// Positions are in twips, relative to the frame. Row k describes fields_[k] and column k of the
// table, so the order here has to match the order in which entries are stored.
const std::array<FieldLayout, 10>& fieldLayouts()
{
    static const std::array<FieldLayout, 10> layouts = {{
        {"Name:", {120, 270, 705, 285}, {120, 480, 2685, 285}},
        {"Home Phone:", {120, 930, 1215, 285}, {120, 1140, 1215, 285}},
        {"Mobile Phone:", {120, 1500, 1215, 285}, {120, 1710, 1215, 285}},
        {"Work Phone:", {120, 2070, 1365, 285}, {120, 2280, 1215, 285}},
        {"Other:", {120, 2640, 1365, 285}, {120, 2850, 1215, 285}},
        {"Home Fax:", {120, 3420, 1365, 285}, {120, 3630, 1215, 285}},
        {"Work Fax:", {120, 3960, 1365, 285}, {120, 4170, 1215, 285}},
        {"Home E-Mail", {120, 4740, 1365, 285}, {120, 4950, 1215, 285}},
        {"Work E-Mail", {120, 5310, 1365, 285}, {120, 5520, 1215, 285}},
        {"Misc / Notes:", {150, 5940, 1185, 225}, {150, 6150, 2715, 765}},
    }};
    return layouts;
}

constexpr const char* kEntryFilter = "Phone Book Entries (.qdn)|*.qdn*";

QRect px(const QRect& t) { return twipsRect(t.x(), t.y(), t.width(), t.height()); }

} // namespace

Form2::Form2(Forms& forms) : Com1(forms.services().fileDialogs), forms_(forms)
{
    setUpForm(this, "Form2", QStringLiteral("Form2"));
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The window outlives a close, so closeEvent can still hand it to forms_.discard.
    setAttribute(Qt::WA_DeleteOnClose, false);

    content_ = new QWidget;
    content_->setFixedSize(twips(7200), twips(7245));
    setWidget(content_);

    // This list has to exist before the first use of List1(), which dereferences lists_[0].
    lists_[0] = std::make_unique<ListBox>(content_);
    List1().widget()->setObjectName(QStringLiteral("List1"));
    List1().widget()->setGeometry(twipsRect(30, 120, 2955, 5715));
    // List2 to List10 are never shown: they hold the table's other columns.
    for (std::size_t k = 1; k < lists_.size(); ++k) lists_[k] = std::make_unique<ListBox>(ListBox::Hidden{});
    List1().Click = [this] { List1_Click(); };

    Frame1 = new ClickableFrame(QStringLiteral("Add New"), content_);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(4230, 210, 2925, 7005));
    connect(Frame1, &ClickableFrame::clicked, this, &Form2::Frame1_Click);

    auto* validator = new FieldValidator(this);
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        const FieldLayout& l = fieldLayouts()[k];
        auto* label = new QLabel(QString::fromLatin1(l.label), Frame1);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        label->setGeometry(px(l.labelRect));
        auto* field = new QLineEdit(Frame1);
        // Names run from Label1 and Text2 for Name to Label10 and Text11 for the notes.
        field->setObjectName(QStringLiteral("Text%1").arg(k + 2));
        field->setGeometry(px(l.fieldRect));
        field->setValidator(validator);
        label->setBuddy(field);
        fields_[k] = field;
    }

    auto button = [this](const char* name, const char* caption, int left, int top, int height) {
        auto* b = new QPushButton(QString::fromLatin1(caption), Frame1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(left, top, 1275, height));
        b->setAutoDefault(false);
        return b;
    };
    Command1 = button("Command1", "< Add", 1560, 1140, 285);
    Command2 = button("Command2", "Save As Entry", 1560, 1560, 285);
    Command3 = button("Command3", "Open Entry", 1560, 1980, 285);
    Command5 = button("Command5", "File Information", 1560, 2400, 285);
    Command4 = button("Command4", "Close Phone Book", 1560, 3000, 525);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
    // The button has no use for the result: after a failed save the window simply stays on show.
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command5, &QPushButton::clicked, this, &Form2::Command5_Click);

    // Focus order: the list, the fields, then the buttons.
    QWidget* previous = List1().widget();
    for (QLineEdit* f : fields_) {
        setTabOrder(previous, f);
        previous = f;
    }
    for (QWidget* b : {static_cast<QWidget*>(Command1), static_cast<QWidget*>(Command2),
                       static_cast<QWidget*>(Command3), static_cast<QWidget*>(Command4),
                       static_cast<QWidget*>(Command5)}) {
        setTabOrder(previous, b);
        previous = b;
    }
}

void Form2::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    // The client area is fixed; the frame and title bar come around it.
    const QMargins m = contentsMargins();
    setFixedSize(content_->width() + m.left() + m.right(), content_->height() + m.top() + m.bottom());
}

Form2::~Form2() = default;

bool Form2::Decrypt()
{
    // Anything but Ok counts as failure, so an empty holder gives false too. Command3_Click calls
    // DecryptHolder directly because it has to tell the two apart.
    return DecryptHolder(Text1, forms_.services().messages, EmptyDecrypt::Tell) == HolderCipherResult::Ok;
}

bool Form2::Encrypt()
{
    return EncryptHolder(Text1, forms_.services().messages) == HolderCipherResult::Ok;
}

void Form2::setFieldsEnabled(bool enabled)
{
    for (QLineEdit* f : fields_) f->setEnabled(enabled);
}

void Form2::clearTable()
{
    // All ten columns are emptied together, since a column left filled would no longer match the
    // others row by row.
    for (auto& list : lists_) list->Clear();
}

// Shows the selected entry and locks it against typing. Other methods also call it directly after
// they change the table, to bring the fields and buttons back to display mode.
void Form2::List1_Click()
{
    forms_.mdiForm1().setEditMenuVisible(true);
    const int row = List1().ListIndex();
    // Text() below reads a column's selected row, so the nine hidden columns must first be moved
    // to List1's row.
    for (std::size_t k = 1; k < lists_.size(); ++k) lists_[k]->SetListIndex(row);
    Frame1->setTitle(QStringLiteral("Display Entry"));
    Command1->setEnabled(false);
    Command3->setEnabled(false);
    setFieldsEnabled(false);
    for (std::size_t k = 0; k < fields_.size(); ++k)
        fields_[k]->setText(QString::fromStdString(lists_[k]->Text()));
}

void Form2::Frame1_Click()
{
    // A click must not wipe text that is still wanted. It is ignored while an entry is being
    // replaced, and also when the frame is already in adding mode.
    if (Command1->text() == QStringLiteral("OK")) return;
    if (Frame1->title() == QStringLiteral("Add New")) return;
    forms_.mdiForm1().setEditMenuVisible(false);
    Frame1->setTitle(QStringLiteral("Add New"));
    Command1->setEnabled(true);
    Command3->setEnabled(true);
    setFieldsEnabled(true);
    for (QLineEdit* f : fields_) f->clear();
}

// Writes the filler into the field itself, so the text read next for the column already has it.
// Callers start at k = 1, which means an empty name is stored empty.
void Form2::noneEnteredRule(int k)
{
    if (fields_[static_cast<std::size_t>(k)]->text().isEmpty())
        fields_[static_cast<std::size_t>(k)]->setText(QString::fromLatin1(kNoneEntered));
}

// Adds the typed entry, or puts it in place of the selected one when the button reads "OK". Either
// way all ten columns gain or lose a row together.
void Form2::Command1_Click()
{
    const bool replacing = Command1->text() == QStringLiteral("OK");
    const int row = List1().ListIndex();
    // Replacing needs a selected row; without one there is nothing to do.
    if (replacing && row < 0) return;
    // Set after the check above, so that a press that does nothing does not mark the book as
    // changed.
    forms_.currentBook().BookChanged = true;
    if (!replacing) {
        List1().AddItem(fields_[0]->text().toStdString());
        for (int k = 1; k < 10; ++k) {
            noneEnteredRule(k);
            List(k).AddItem(fields_[static_cast<std::size_t>(k)]->text().toStdString());
        }
        return;
    }
    // The old row leaves every column before the new one goes in at the same index. Replacing row
    // 2 of 5 leaves 4 rows, then 5 again with the entry still at row 2. The new values come from
    // the fields, not from the lists.
    for (auto& list : lists_) list->RemoveItem(row);
    List1().AddItem(fields_[0]->text().toStdString(), row);
    for (int k = 1; k < 10; ++k) {
        noneEnteredRule(k);
        List(k).AddItem(fields_[static_cast<std::size_t>(k)]->text().toStdString(), row);
    }
    // The caption ends replacing mode. List1_Click then disables the button and locks the fields
    // again.
    Command1->setText(QStringLiteral("< Add"));
    List1().SetListIndex(row);
    List1_Click();
}

// Starts replacing the entry on display. The frame's title stays as it was, so the "OK" caption is
// what stops Frame1_Click from clearing the fields meanwhile.
void Form2::ent_Click()
{
    setFieldsEnabled(true);
    Command1->setText(QStringLiteral("OK"));
    Command1->setEnabled(true);
}

void Form2::rem_Click()
{
    const int row = List1().ListIndex();
    if (row < 0) return; // nothing selected: the columns stay as they are
    forms_.currentBook().BookChanged = true;
    for (auto& list : lists_) list->RemoveItem(row);
    // Selects the last remaining row, wherever the removed one stood: with 5 entries, removing row
    // 1 leaves 4 and selects row 3. Removing the sole entry gives -1, no selection.
    List1().SetListIndex(List1().ListCount() - 1);
    List1_Click();
}

bool Form2::tooLongToRead(const std::string& text)
{
    // Measured on the joined plain text, before it is enciphered, because that is the text the
    // splitter gets when the entry is opened.
    if (fits_split_limit(text)) return false;
    forms_.services().messages.show({"This entry is too long to be read again, so it was not saved.", kAppTitle,
                                     MsgIcon::Critical, MsgButtons::Ok});
    return true;
}

void Form2::Command2_Click()
{
    if (!Com1.Choose(CommonDialog::Kind::Save, kEntryFilter)) return;
    std::vector<std::string> parts;
    for (QLineEdit* f : fields_) parts.push_back(f->text().toStdString());
    const std::string text = join_fields(parts);
    if (tooLongToRead(text)) return;
    Text1.SetText(text);
    // Encrypt works on Text1 in place. Stopping here when it fails keeps the plain text from being
    // written to the file.
    if (!Encrypt()) return;
    std::string path = Com1.FileName();
    if (!path.ends_with(".qdn")) path += ".qdn";
    try {
        Text1.SaveFile(path);
    } catch (const StoreError& e) {
        forms_.services().messages.show(
            {"The entry could not be saved.\r\n" + std::string(e.what()), kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
    }
}

void Form2::Command3_Click()
{
    if (!Com1.Choose(CommonDialog::Kind::Open, kEntryFilter)) return;
    try {
        Text1.LoadFile(Com1.FileName());
    } catch (const StoreError&) {
        return; // unreadable: nothing changes, as for a cancel
    }
    const auto decrypted = DecryptHolder(Text1, forms_.services().messages, EmptyDecrypt::Tell);
    // Only a failed decipherment stops here. An empty holder goes on and has to pass the element
    // count like any other text.
    if (decrypted == HolderCipherResult::Failed) return;
    split_frm& split = forms_.splitFrm();
    split.SplitFresh(Text1.Text());
    const int count = split.result_lst.ListCount();
    // Nine or ten elements are accepted, which also keeps k within fields_. With nine, k ends at 8
    // and the notes field keeps its text.
    if (count != 9 && count != 10) return;
    for (int k = 0; k < count; ++k) {
        // The splitter's list is read through its selection, so each element has to be selected
        // before Text() is taken.
        split.result_lst.SetListIndex(k);
        fields_[static_cast<std::size_t>(k)]->setText(QString::fromStdString(split.result_lst.Text()));
    }
}

void Form2::Command5_Click()
{
    const CurrentBookState& b = forms_.currentBook();
    forms_.services().messages.show({"Phone Book Name: " + b.BookName + "      User Name: " + b.UserName +
                                         "      Date Created: " + b.DateCreated + "      Time Created: " +
                                         b.TimeCreated,
                                     kAppTitle, MsgIcon::Information, MsgButtons::Ok});
}

bool Form2::Command4_Click()
{
    MDIForm1& main = forms_.mdiForm1();
    // The book menus are off while the question is open and during the save. The failure branch
    // has to turn them on again, since the book then stays open.
    main.setBookMenus(false);
    CurrentBookState& book = forms_.currentBook();
    // Only a table that holds the book at BookPath may be written there.
    if (book.BookChanged && holdsBook_) {
        const MsgAnswer answer = forms_.services().messages.show(
            {"Do you want to save the changes you have made to your phone book?", kAppTitle, MsgIcon::Question,
             MsgButtons::YesNo});
        if (answer == MsgAnswer::Yes) {
            if (!main.save_Click()) {
                main.setBookMenus(true);
                return false;
            }
            book.BookChanged = false;
            main.setEditMenuVisible(false);
        }
    }
    // Hides the window without closing it, then empties table and fields. With holdsBook_ cleared
    // as well, a second call asks nothing and returns true.
    hide();
    clearTable();
    for (QLineEdit* f : fields_) f->clear();
    holdsBook_ = false;
    return true;
}

void Form2::showForBook()
{
    MDIForm1& main = forms_.mdiForm1();
    main.setEditMenuVisible(true);
    main.closeAction()->setEnabled(true);
    main.saveAction()->setEnabled(true);
    // This flag lets Command4_Click offer to save the table to the book's path, so the method
    // belongs where the table really holds that book.
    holdsBook_ = true;
    show();
    raise();
}

void Form2::closeEvent(QCloseEvent* event)
{
    // A failed save keeps the book: the window stays.
    if (!Command4_Click()) {
        event->ignore();
        return;
    }
    event->accept();
    // Kept last, because discard takes this window out of use and nothing of it should be touched
    // afterwards.
    forms_.discard(this);
}

} // namespace zarnu
