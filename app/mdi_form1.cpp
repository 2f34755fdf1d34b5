/*
 * Builds the main window's menus and moves a book between its file and the editor's columns.
 * Opening loads the file into the editor's Text1, deciphers it there and splits it into elements:
 * the header fields first, then the entries field by field. Openi keeps the elements in pending_
 * and OK spreads them over the columns, at once for a book without a password; otherwise they wait
 * while Form3 is shown. save_Click goes the other way, joining header and rows with '~' before
 * Text1 is enciphered and written.
 */
#include "app/mdi_form1.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>

#include "app/forms.hpp"
#include "core/cipher.hpp"
#include "core/split.hpp"
#include "dialogs/form1.hpp"
#include "dialogs/form3.hpp"
#include "dialogs/form4.hpp"
#include "editor/form2.hpp"
#include "platform/qt/twips.hpp"
#include "shell/file_type.hpp"

namespace zarnu {

MDIForm1::MDIForm1(Forms& forms) : forms_(forms)
{
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(QStringLiteral("Zarnu  -  Version1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/Zarnu.ico")));

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setBackground(palette().brush(QPalette::Dark)); // the application workspace colour
    setCentralWidget(mdiArea_);
    resize(twips(4680), twips(3195) + menuBar()->sizeHint().height());

    file_ = menuBar()->addMenu(QStringLiteral("&File"));
    file_->setObjectName(QStringLiteral("file"));
    new_ = file_->addAction(QStringLiteral("&New Phone Book"));
    open_ = file_->addAction(QStringLiteral("&Open Phone Book"));
    save_ = file_->addAction(QStringLiteral("&Save Phone Book"));
    close_ = file_->addAction(QStringLiteral("&Close Phone Book"));
    edit_ = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit_->setObjectName(QStringLiteral("edit"));
    ent_ = edit_->addAction(QStringLiteral("&Edit Entry"));
    rem_ = edit_->addAction(QStringLiteral("&Remove Entry"));
    new_->setObjectName(QStringLiteral("new"));
    open_->setObjectName(QStringLiteral("open"));
    save_->setObjectName(QStringLiteral("save"));
    close_->setObjectName(QStringLiteral("close"));
    ent_->setObjectName(QStringLiteral("ent"));
    rem_->setObjectName(QStringLiteral("rem"));

    connect(new_, &QAction::triggered, this, &MDIForm1::new_Click);
    connect(open_, &QAction::triggered, this, &MDIForm1::open_Click);
    connect(save_, &QAction::triggered, this, [this] { save_Click(); });
    connect(close_, &QAction::triggered, this, &MDIForm1::close_Click);
    // The editor is looked up at each click and not captured, because it may have been discarded
    // and built anew since the menus were connected.
    connect(ent_, &QAction::triggered, this, [this] { forms_.form2().ent_Click(); });
    connect(rem_, &QAction::triggered, this, [this] { forms_.form2().rem_Click(); });

    // No book is open yet, so Save and Close start out disabled and the Edit menu hidden.
    setBookMenus(false);
}

void MDIForm1::Load()
{
    // The marker goes through the New Phone Book dialog's holder, so that
    // dialog is created (hidden) and reads its history first.
    Services& s = forms_.services();
    FirstRunCheck(forms_.form1().Text1, s.registry, s.programFolder);
}

void MDIForm1::setBookMenus(bool on)
{
    save_->setEnabled(on);
    close_->setEnabled(on);
    setEditMenuVisible(on);
}

void MDIForm1::setEditMenuVisible(bool visible)
{
    // A menu in a menu bar is shown or hidden by its action; setVisible on the QMenu itself would
    // act on the popup.
    edit_->menuAction()->setVisible(visible);
}

bool MDIForm1::editMenuVisible() const
{
    return edit_->menuAction()->isVisible();
}

void MDIForm1::closeEvent(QCloseEvent* event)
{
    // Ends the program at once: no question, nothing written, no closing
    // steps of the other windows.
    event->accept();
    // Calling an empty std::function throws, so without a quit function the window merely closes.
    if (forms_.services().quit) forms_.services().quit();
}

void MDIForm1::new_Click()
{
    if (!forms_.form2().Command4_Click()) return; // its save failed: keep the book
    Form1& dialog = forms_.form1();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // Keeps the user in the dialog, much as a modal one would. The dialog has no parent, so it
    // stays enabled while the main window is not.
    setEnabled(false);
}

void MDIForm1::open_Click()
{
    Form4& dialog = forms_.form4();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void MDIForm1::close_Click()
{
    // The result is dropped, unlike in new_Click, because no step here depends on whether the book
    // was closed.
    forms_.form2().Command4_Click();
}

void MDIForm1::cannotOpen(const std::string& path, const std::string& why)
{
    std::string text = "The file \"" + path + "\" cannot be opened as a phone book.";
    if (!why.empty()) text += "\r\n" + why;
    forms_.services().messages.show({text, kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
}

// Load, decipher and split into `elements`; on failure the user has been
// told and nothing of the book on show has changed.
bool MDIForm1::readBookInto(const std::string& path, std::vector<std::string>& elements)
{
    Form2& editor = forms_.form2();
    try {
        editor.Text1.LoadFile(path);
    } catch (const StoreError& e) {
        cannotOpen(path, e.what());
        return false;
    }
    // Handled apart from the test below, so that a file without text does not also bring up the
    // message about foreign characters.
    if (editor.Text1.Text().empty()) {
        editor.Decrypt(); // tells the user the file holds no text
        return false;
    }
    if (!editor.Decrypt()) {
        cannotOpen(path, "It holds characters that are not part of a phone book.");
        return false;
    }
    split_frm& split = forms_.splitFrm();
    split.SplitFresh(editor.Text1.Text());
    if (split.result_lst.ListCount() == 0) return false; // the split told the user
    // The callers index elements 0 to 4 without a check of their own, so a shorter list must stop
    // here. A list of exactly kHeaderFields passes: it is a book without entries, for which OK
    // works out zero rows.
    if (split.result_lst.ListCount() < static_cast<int>(kHeaderFields)) {
        cannotOpen(path, "It does not hold a phone book header.");
        return false;
    }
    elements = split.result_lst.items();
    split.result_lst.SetListIndex(static_cast<int>(kHeaderFields) - 1);
    return true;
}

void MDIForm1::Openi()
{
    const std::string path = forms_.form4().Text1->text().toStdString();
    std::vector<std::string> elements;
    if (!readBookInto(path, elements)) return;

    Form2& editor = forms_.form2();
    // The table is emptied only now that the new file has been read and split, so a failed open
    // costs the user nothing.
    editor.clearTable();
    editor.releaseBook();
    CurrentBookState& book = forms_.currentBook();
    book.BookPath = path;
    book.setHeader({elements[0], elements[1], elements[2], elements[3], elements[4]});
    editor.setWindowTitle(QString::fromStdString(book.BookName + " Created By " + book.UserName));
    // The header has to be taken out before this move, after which `elements` must not be read. OK
    // finds the entries in pending_.
    pending_ = std::move(elements);

    if (book.Password.empty()) {
        // A book waiting for its password is replaced by this one.
        if (forms_.hasForm3() && forms_.form3().isVisible()) {
            forms_.form3().hide();
            // Undoes the setEnabled(false) made below when the earlier book asked for its
            // password.
            setEnabled(true);
        }
        OK();
        return;
    }
    forms_.form3().showForBook(book);
    setEnabled(false);
}

void MDIForm1::OK()
{
    Form2& editor = forms_.form2();
    // Emptying pending_ makes hasPendingBook() false from here on; a further OK() with nothing
    // pending works out zero rows and adds nothing.
    const std::vector<std::string> elements = std::move(pending_);
    pending_.clear();
    // The sizes are unsigned, so a list shorter than the header would wrap round to a huge count
    // without the test. The division drops a last entry that is incomplete: with 5 header fields
    // and 10 per entry, 27 elements give (27 - 5) / 10 = 2 entries, and the last 2 elements are
    // left out.
    const std::size_t n = elements.size() < kHeaderFields ? 0 : (elements.size() - kHeaderFields) / kEntryFields;
    // Turns entry order into column order. With the same sizes, field 2 of entry 1 is element 5 +
    // 1 * 10 + 2 = 17. All columns get n items, so row i across the lists is one entry.
    for (int k = 0; k < static_cast<int>(kEntryFields); ++k) {
        std::vector<std::string> column;
        column.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            column.push_back(elements[kHeaderFields + i * kEntryFields + static_cast<std::size_t>(k)]);
        editor.List(k).AddItems(column);
    }
    editor.showForBook();
}

// A shorter way than Openi: no password is asked for, pending_ is left alone and only the header
// elements are used. On false the user has been told and the table is as it was.
bool MDIForm1::NewOpen()
{
    CurrentBookState& book = forms_.currentBook();
    std::vector<std::string> elements;
    if (!readBookInto(book.NewBookPath, elements)) return false;
    Form2& editor = forms_.form2();
    // A book opened while the New Phone Book dialog was on show would
    // otherwise leave its entries in the new book.
    editor.clearTable();
    book.setHeader({elements[0], elements[1], elements[2], elements[3], elements[4]});
    editor.setWindowTitle(QString::fromStdString(book.BookName + " Created By " + book.UserName));
    editor.showForBook();
    return true;
}

bool MDIForm1::save_Click()
{
    Form2& editor = forms_.form2();
    CurrentBookState& book = forms_.currentBook();
    // The loop below moves the selection through all rows, so the list takes no input until the
    // text is complete.
    editor.List1().widget()->setEnabled(false);
    std::string text = header_text(book);
    // The first column's count stands for all of them, which holds as long as rows are added to
    // and removed from the columns together.
    const int rows = editor.List1().ListCount();
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < static_cast<int>(kEntryFields); ++k) {
            // Text() takes no row number, so the list must first be moved to row i.
            editor.List(k).SetListIndex(i);
            // The separator goes before the field, not after it: two rows of 10 fields add 20
            // separators to the header text, with none after the last field.
            text += '~';
            text += editor.List(k).Text();
        }
    }
    auto fail = [&] {
        editor.List1().widget()->setEnabled(true);
        return false;
    };
    // Measured on the plain text, because that is what the splitter receives when the book is
    // opened, and before Text1 or the file is touched.
    if (!fits_split_limit(text)) {
        forms_.services().messages.show(
            {"This phone book is too large to be opened again, so it was not saved. "
             "Remove some entries or shorten their fields, then save again.",
             kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
        return fail();
    }
    editor.Text1.SetText(std::move(text));
    if (!editor.Encrypt()) return fail();
    // The list is usable again before the write starts, which is why the catch below returns false
    // directly and not through fail().
    editor.List1().widget()->setEnabled(true);
    try {
        editor.Text1.SaveFile(book.BookPath);
    } catch (const StoreError& e) {
        forms_.services().messages.show({"The phone book could not be saved.\r\n" + std::string(e.what()), kAppTitle,
                                         MsgIcon::Critical, MsgButtons::Ok});
        return false;
    }
    return true;
}

} // namespace zarnu
