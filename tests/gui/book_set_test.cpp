// A book of a set (BOOK.qdl, BOOK-2.qdl, ...) saved from the window: what
// the window's own change overfills goes to a book of the set with room,
// and an edit of an entry that a sync (the real zarnu-book) moved to
// another book meanwhile is saved where the sync put it, once.
#include "gui_fixture.hpp"
#include "../support/parsed_book.hpp"

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace zarnu;
using namespace zarnu::test;

namespace {

using BookSetWindow = GuiTest;

const BookHeader kSetHeader{"Phone", "ann", "", "22/12/2026", "10:00:00"};

Entry big(const std::string& name, std::size_t notes)
{
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = name;
    e.fields[9] = std::string(notes, 'n');
    return e;
}

std::vector<std::string> names_in(const std::string& plain)
{
    std::vector<std::string> out;
    if (const auto b = parsed_book(plain))
        for (const Entry& e : b->entries) out.push_back(e.fields[0]);
    return out;
}

TEST_F(BookSetWindow, AnOverfillingSaveMovesTheNewEntryToABookWithRoom)
{
    start();
    EntryTable full;
    for (int i = 0; i < 10; ++i) full.push_back(big("A" + std::to_string(i), 3000));
    const std::string first = writeBook("b.qdl", kSetHeader, full);
    const std::string second = writeBook("b-2.qdl", kSetHeader, {big("B0", 10)});
    openBook(first);
    clickInto(field(0));
    typeKeys(QStringLiteral("New Person"));
    field(9)->setText(QString(3000, QLatin1Char('x')));
    click(editorButton("Command1"));
    ASSERT_EQ(rows(nameList()).size(), 11U);
    action("save")->trigger();
    EXPECT_EQ(names_in(readPlain(first)).size(), 10U) << "the others stay in their book";
    EXPECT_EQ(names_in(readPlain(second)), (std::vector<std::string>{"B0", "New Person"}));
    EXPECT_EQ(rows(nameList()).size(), 10U) << "the window shows what its book holds";
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.texts().back().find("New Person did not fit in this book, so it was saved in " + second),
              std::string::npos)
        << messages.texts().back();
    EXPECT_FALSE(session().unsaved());
}

#ifdef ZARNU_BOOK_EXE
// The window has Ann open when a sync moves her to the set's second book
// (the phone gave her a long note): the window's edit of her work phone is
// saved in that book, merged with the phone's note, and the next sync
// sends one card with both, no new one.
TEST_F(BookSetWindow, AnEditOfAnEntryASyncMovedIsSavedWhereTheSyncPutIt)
{
    start();
    EntryTable full;
    for (int i = 0; i < 9; ++i) full.push_back(big("A" + std::to_string(i), 3250));
    Entry ann = big("Ann", 10);
    ann.fields[1] = "01632 960001";
    full.push_back(ann);
    const std::string first = writeBook("b.qdl", kSetHeader, full);
    writeBook("b-2.qdl", kSetHeader, {big("B0", 10)});
    const std::string tool = std::string("'") + ZARNU_BOOK_EXE + "' sync '" + first + "' '" + folder.file("cards") + "' ";
    const auto sync = [&](const std::string& more) { return std::system((tool + more + " 2>" + folder.file("err")).c_str()); };
    ASSERT_EQ(sync("--split"), 0) << bytes(folder.file("err"));

    openBook(first);
    const std::vector<std::string> shown = column(0);
    const auto row = std::find(shown.begin(), shown.end(), std::string("Ann")) - shown.begin();
    ASSERT_LT(row, 10);
    clickRow(nameList(), static_cast<int>(row));
    action("ent")->trigger();
    clickInto(field(3));
    selectAllKeys();
    typeKeys(QStringLiteral("020 7946 0001"));
    click(editorButton("Command1"));

    // The phone's long note for Ann, and the sync that moves her.
    std::string card;
    for (const auto& f : std::filesystem::directory_iterator(folder.file("cards")))
        if (bytes(f.path().string()).find("FN:Ann\r\n") != std::string::npos) card = f.path().string();
    ASSERT_FALSE(card.empty());
    std::string text = bytes(card);
    text.replace(text.find("END:VCARD"), 9, "NOTE:" + std::string(4000, 'p') + "\r\nEND:VCARD");
    std::ofstream(card, std::ios::binary) << text;
    ASSERT_EQ(sync(""), 0) << bytes(folder.file("err"));
    const std::vector<std::string> left = names_in(readPlain(first));
    ASSERT_EQ(std::count(left.begin(), left.end(), "Ann"), 0) << "the sync moved her";

    messages.shown.clear();
    action("save")->trigger();
    EXPECT_FALSE(session().unsaved());
    std::size_t anns = 0;
    for (const std::string& b : {first, folder.file("b-2.qdl"), folder.file("b-3.qdl")}) {
        if (!std::filesystem::exists(b)) continue;
        const auto book = parsed_book(readPlain(b));
        ASSERT_TRUE(book);
        for (const Entry& e : book->entries)
            if (e.fields[0] == "Ann") {
                ++anns;
                EXPECT_EQ(e.fields[3], "020 7946 0001") << "the window's edit";
                EXPECT_NE(e.fields[9].find("pppp"), std::string::npos) << "the phone's note";
                EXPECT_NE(b, first);
            }
    }
    EXPECT_EQ(anns, 1U) << "in one book, never in none or two";
    EXPECT_NE(messages.texts().back().find("Ann was moved to"), std::string::npos) << messages.texts().back();

    ASSERT_EQ(sync(""), 0) << bytes(folder.file("err"));
    EXPECT_NE(bytes(folder.file("err")).find("to the folder 0 new, 1 changed, 0 removed"), std::string::npos)
        << bytes(folder.file("err"));
    EXPECT_NE(bytes(card).find("020 7946 0001"), std::string::npos) << "her own card has the edit";
}
#endif

} // namespace
