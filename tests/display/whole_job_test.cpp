// The whole job by keyboard on a real display: a locked book created,
// entries with accents added, saved, closed, and opened again with a wrong
// and then the right password. What counts is what lands on disk.
#include "controls/list_box_view.hpp"

#include "core/book.hpp"
#include "display_fixture.hpp"
#include "../support/parsed_book.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

using WholeJob = DisplayTest;

// Tabs from the list to the Name field and types the ten fields of an
// entry, then Tab to "< Add" and Space.
void typeEntry(Hands& h, const std::vector<QString>& fields)
{
    for (const QString& f : fields) {
        h.key("Tab"); // a field reached by Tab has its text selected: typing replaces it
        h.type(f);
    }
    for (std::size_t k = fields.size(); k < 10; ++k) {
        h.key("Tab");
        h.key("BackSpace");
    }
    h.key("Tab");
    h.key("space");
}

TEST_F(WholeJob, ALockedBookByKeyboardFromCreationToReopening)
{
    const std::string book = folder.file("Família Zoë.qdl");
    drive([&](Hands& h) {
        const QPointer<QWidget> main = mainWindow(h);
        ASSERT_TRUE(h.waitActive(main));

        // File > New Phone Book: name, password, user name, OK, where.
        h.key("f", Hands::Alt);
        h.key("n");
        const QPointer<QWidget> dialog = newDialog(h);
        ASSERT_TRUE(h.waitActive(dialog));
        EXPECT_TRUE(h.waitFocus("Text2"));
        h.key("a", Hands::Control);
        h.type(QStringLiteral("Família"));
        h.key("Tab");
        EXPECT_TRUE(h.waitFocus("Text3")) << "the password comes before the user name";
        h.type(QStringLiteral("s3crét"));
        h.key("Tab");
        h.key("a", Hands::Control);
        h.type(QStringLiteral("Zoë"));
        h.key("o", Hands::Alt);
        h.answerFileDialog(folder.file("Família Zoë"));
        const QPointer<QWidget> editor = this->editor(h);
        ASSERT_TRUE(h.waitFor([editor] { return editor && editor->isVisible(); }));
        ASSERT_TRUE(h.waitActive(main));
        EXPECT_EQ(readPlain(book).rfind("Família~Zoë~s3crét~", 0), 0u) << readPlain(book);

        // Two entries, by Tab from the list.
        EXPECT_TRUE(h.waitFocus("List1"));
        typeEntry(h, {QStringLiteral("José Núñez"), QStringLiteral("01632 960001"), QStringLiteral("07700 900002"),
                      {}, {}, {}, {}, QStringLiteral("jose@example.org")});
        const QPointer<QWidget> list = control(h, editor, "List1");
        ASSERT_TRUE(h.waitFor([list] { return static_cast<zarnu::ListBoxView*>(list.data())->count() == 1; }));
        // From "< Add" round to the list and on to Name.
        for (int i = 0; i < 5; ++i) h.key("Tab");
        typeEntry(h, {QStringLiteral("Ærøskøbing Ferry"), QStringLiteral("+45 62 52 40 00")});
        ASSERT_TRUE(h.waitFor([list] { return static_cast<zarnu::ListBoxView*>(list.data())->count() == 2; }));

        // File > Save Phone Book, then File > Close Phone Book, which asks.
        h.key("f", Hands::Alt);
        h.key("s");
        ASSERT_TRUE(h.waitFor([&] { return readPlain(book).find("Ærøskøbing") != std::string::npos; }));
        ASSERT_TRUE(h.waitActive(main));
        h.key("f", Hands::Alt);
        h.key("c");
        EXPECT_EQ(h.waitMessage(), "Do you want to save the changes you have made to your phone book?");
        h.key("n", Hands::Alt);
        ASSERT_TRUE(h.waitFor([editor] { return !editor || !editor->isVisible(); }));

        // File > Open Phone Book: the path, OK, a wrong password, the right.
        // The menus are the main window's, active again once the question
        // has gone.
        ASSERT_TRUE(h.waitActive(main));
        h.key("f", Hands::Alt);
        h.key("o");
        const QPointer<QWidget> open = openDialog(h);
        ASSERT_TRUE(h.waitActive(open));
        h.key("Tab");
        EXPECT_TRUE(h.waitFocus("Text1"));
        h.type(QString::fromStdString(book));
        h.key("o", Hands::Alt);
        const QPointer<QWidget> prompt = this->prompt(h);
        ASSERT_TRUE(h.waitActive(prompt));
        EXPECT_TRUE(h.waitFocus("Text1"));
        h.type(QStringLiteral("secret\n"));
        EXPECT_EQ(h.waitMessage(), "That Password is Incorrect");
        h.key("Return");
        ASSERT_TRUE(h.waitActive(prompt));
        h.type(QStringLiteral("s3crét\n")); // the wrong try is selected: typing replaces it
        ASSERT_TRUE(h.waitFor([prompt] { return !prompt || !prompt->isVisible(); }));
        ASSERT_TRUE(h.waitFor([editor] { return editor && editor->isVisible(); }));
        EXPECT_EQ(h.ui([this] { return owner->session().entries().size(); }), 2u);
    });

    const auto parsed = zarnu::test::parsed_book(readPlain(book));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.BookName, "Família");
    EXPECT_EQ(parsed->header.UserName, "Zoë");
    EXPECT_EQ(parsed->header.Password, "s3crét");
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_EQ(parsed->entries[0].fields[0], "José Núñez");
    EXPECT_EQ(parsed->entries[0].fields[1], "01632 960001");
    EXPECT_EQ(parsed->entries[0].fields[2], "07700 900002");
    EXPECT_EQ(parsed->entries[0].fields[3], kNoneEntered);
    EXPECT_EQ(parsed->entries[0].fields[7], "jose@example.org");
    EXPECT_EQ(parsed->entries[1].fields[0], "Ærøskøbing Ferry");
    EXPECT_EQ(parsed->entries[1].fields[1], "+45 62 52 40 00");
    EXPECT_EQ(readRaw(programFile("na.qds")), "Zoë");
}

} // namespace
