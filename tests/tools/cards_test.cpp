// Cards as sync and import --vdir read and rewrite them: the one line
// reader, what a card that cannot be read does to its folder, the lines a
// conflict or an edit writes (and the line ends it writes them with), and
// which of several numbers a field takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "contacts/card_lines.hpp"
#include "contacts/detail.hpp"
#include "contacts/export.hpp"
#include "contacts/sync.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "platform/rich_text_box.hpp"
#include "../support/slurp.hpp"
#include "../support/parsed_book.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;
using namespace zarnu::contacts;

namespace {

enum F { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };

Entry entry(std::vector<std::string> f)
{
    Entry e;
    for (std::size_t k = 0; k < kEntryFields; ++k) e.fields[k] = k < f.size() && !f[k].empty() ? f[k] : kNoneEntered;
    return e;
}

std::vector<std::string> logical_lines(std::string_view text, std::string* raws = nullptr)
{
    std::vector<std::string> out;
    detail::CardLines lines(text);
    detail::CardLine l;
    while (lines.next(l)) {
        out.push_back(l.logical);
        if (raws) *raws += l.raw;
    }
    return out;
}

// --- the line reader

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> logical;
};

class CardLinesRead : public ::testing::TestWithParam<LinesCase> {};

TEST_P(CardLinesRead, EveryLineEndAndEveryJoin)
{
    std::string raws;
    EXPECT_EQ(logical_lines(GetParam().text, &raws), GetParam().logical);
    EXPECT_EQ(raws, GetParam().text) << "each line's bytes, and nothing else";
}

const std::vector<std::string> kAnn = {"BEGIN:VCARD", "UID:urn:uuid:ann", "FN:Ann Smith", "END:VCARD"};

INSTANTIATE_TEST_SUITE_P(
    Lines, CardLinesRead,
    ::testing::Values(
        LinesCase{"lf", "BEGIN:VCARD\nUID:urn:uuid:ann\nFN:Ann Smith\nEND:VCARD\n", kAnn},
        LinesCase{"crlf", "BEGIN:VCARD\r\nUID:urn:uuid:ann\r\nFN:Ann Smith\r\nEND:VCARD\r\n", kAnn},
        LinesCase{"cr", "BEGIN:VCARD\rUID:urn:uuid:ann\rFN:Ann Smith\rEND:VCARD\r", kAnn},
        LinesCase{"mixed", "BEGIN:VCARD\rUID:urn:uuid:ann\r\nFN:Ann Smith\nEND:VCARD", kAnn},
        LinesCase{"cr_cr_lf_is_one_end", "BEGIN:VCARD\r\r\nUID:urn:uuid:ann\r\r\nFN:Ann Smith\r\r\nEND:VCARD\r\r\n",
                  kAnn},
        LinesCase{"folded_with_each_end",
                  "BEGIN:VCARD\rUID:urn:uu\r id:ann\nFN:Ann\r\n\t Smith\rEND:VCARD\r", kAnn},
        LinesCase{"blank_lines_are_lines", "BEGIN:VCARD\r\rFN:Ann Smith\r\n\nEND:VCARD\n",
                  {"BEGIN:VCARD", "", "FN:Ann Smith", "", "END:VCARD"}},
        LinesCase{"quoted_printable_soft_breaks",
                  "NOTE;ENCODING=QUOTED-PRINTABLE:one=\rtwo=\n three\r\nTEL:1\r\n",
                  {"NOTE;ENCODING=QUOTED-PRINTABLE:onetwo three", "TEL:1"}},
        LinesCase{"an_equals_sign_ends_no_other_line", "NOTE:a=\rTEL:1\r", {"NOTE:a=", "TEL:1"}},
        LinesCase{"v21_value_continued_after_a_backslash",
                  "BEGIN:VCARD\nVERSION:2.1\nADR;HOME:;;Storgatan 5\\\n;Uppsala;;753 20\\\r\n;Sweden\nEND:VCARD\n",
                  {"BEGIN:VCARD", "VERSION:2.1", "ADR;HOME:;;Storgatan 5;Uppsala;;753 20;Sweden", "END:VCARD"}},
        LinesCase{"v21_backslash_before_a_property_ends_its_line",
                  "BEGIN:VCARD\nVERSION:2.1\nNOTE:C:\\temp\\\nTEL;CELL:1\nitem1.X-ABLABEL:x\\\nEND:VCARD\n",
                  {"BEGIN:VCARD", "VERSION:2.1", "NOTE:C:\\temp\\", "TEL;CELL:1", "item1.X-ABLABEL:x\\", "END:VCARD"}},
        LinesCase{"v30_backslash_ends_its_line",
                  "BEGIN:VCARD\nVERSION:3.0\nNOTE:a\\\\\nb\nEND:VCARD\n",
                  {"BEGIN:VCARD", "VERSION:3.0", "NOTE:a\\\\", "b", "END:VCARD"}},
        LinesCase{"v21_escaped_backslash_continues_nothing",
                  "BEGIN:VCARD\nVERSION:2.1\nNOTE:a\\\\\nb\nEND:VCARD\n",
                  {"BEGIN:VCARD", "VERSION:2.1", "NOTE:a\\\\", "b", "END:VCARD"}},
        LinesCase{"no_line_end_at_all", "FN:Ann", {"FN:Ann"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardLines, ALineLongerThanTheLimitIsCutAndSaidSo)
{
    const std::string text = "NOTE:" + std::string(100, 'x') + "\r\n " + std::string(100, 'y') + "\r\nFN:A\r\n";
    detail::CardLines lines(text, 50);
    detail::CardLine l;
    ASSERT_TRUE(lines.next(l));
    EXPECT_TRUE(l.cut);
    EXPECT_EQ(l.logical, "NOTE:" + std::string(45, 'x'));
    EXPECT_EQ(l.raw.size(), 5 + 100 + 2 + 101 + 2U) << "its bytes are whole all the same";
    ASSERT_TRUE(lines.next(l));
    EXPECT_FALSE(l.cut);
    EXPECT_EQ(l.logical, "FN:A");
    EXPECT_FALSE(lines.more());
}

// A card that lost its BEGIN line is read from its first line, whatever
// its line ends.
TEST(CardLines, ACardThatLostItsBeginIsReadWhateverItsLineEnds)
{
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const detail::CardReading read =
            detail::card_entry("VERSION:3.0" + eol + "FN:Ann" + eol + "TEL;TYPE=CELL:1" + eol + "END:VCARD" + eol, {});
        ASSERT_TRUE(read.entry) << ::testing::PrintToString(eol) << read.problem;
        EXPECT_EQ(read.entry->fields[Mobile], "1");
    }
}

TEST(CardLines, ACardsOwnLineEnd)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A\nB\nC\n", "\n"},
        {"A\r\nB\r\nC\r\n", "\r\n"},
        {"A\rB\rC\r", "\r"},
        {"A\r\nB\nC\nD\n", "\n"},       // most of its lines
        {"A\r\nB\nC\r\nD\n", "\r\n"},   // a tie: the first line's
        {"A\r\r\nB\r\r\n", "\r\r\n"},
        {"A", "\r\n"}};
    for (const auto& [card, end] : cases) EXPECT_EQ(detail::card_line_end(card), end) << ::testing::PrintToString(card);
}

TEST(CardProperty, IsFoundWhateverTheLineEndsAndNeverThrows)
{
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const std::string card = "BEGIN:VCARD" + eol + "VERSION:3.0" + eol + "AGENT:" + eol + "BEGIN:VCARD" + eol +
                                 "UID:the-agent" + eol + "END:VCARD" + eol + "UID:urn:uu" + eol + " id:ann" + eol +
                                 "REV:2026-12-25T09:00:00Z" + eol + "END:VCARD" + eol;
        EXPECT_EQ(card_property(card, "UID"), "urn:uuid:ann") << "the card's own, folded, not its agent's";
        EXPECT_EQ(card_revision(card), "20261225T090000Z");
    }
    std::string wide = "BEGIN:VCARD\r\nTEL";
    for (int i = 0; i < 1001; ++i) wide += ";X" + std::to_string(i) + "=1";
    wide += ":1\r\nUID:w\r\nEND:VCARD\r\n";
    EXPECT_EQ(card_property(wide, "UID"), "w");
}

// --- zarnu-book on folders of cards

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

using zarnu::test::slurp;

const BookHeader kHeader{"Family", "Ann", "", "22/12/2026", "10:00:00"};

class CardFolder : public ::testing::Test {
protected:
    test::TempDir dir;

    Outcome run(const std::string& args)
    {
        const std::string cmd = "'" + std::string(ZARNU_BOOK_EXE) + "' " + args + " </dev/null >'" +
                                dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir.file("stdout")), slurp(dir.file("stderr"))};
    }
    std::string q(const std::string& name) { return "'" + dir.file(name) + "'"; }
    Outcome run_import(const std::string& file) { return run("import " + q(file) + " -o " + q("i.qdl") + " --name B --user U"); }
    void write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    // A book as the window program writes it.
    void writeBook(const std::string& name, const EntryTable& entries)
    {
        std::string ciphered;
        ASSERT_EQ(encipher(book_text(kHeader, entries), ciphered), CipherStatus::Ok);
        RichTextBox box;
        box.SetText(ciphered);
        box.SaveFile(dir.file(name));
    }
    EntryTable readBook(const std::string& name)
    {
        RichTextBox box;
        box.LoadFile(dir.file(name));
        std::string plain;
        EXPECT_EQ(decipher(box.Text(), plain), CipherStatus::Ok);
        const auto book = test::parsed_book(plain);
        return book ? book->entries : EntryTable{};
    }
    const Entry* find(const EntryTable& book, const std::string& name)
    {
        for (const Entry& e : book)
            if (e.fields[Name] == name) return &e;
        return nullptr;
    }
};

// A card whose lines end in CR alone is the card its UID names, in the
// status as in the reading.
TEST_F(CardFolder, ACrOnlyCardKeepsItsUidThroughSync)
{
    writeBook("b.qdl", {entry({"Bob Jones", "01632 960003"})});
    write("cards/ann.vcf", "BEGIN:VCARD\rVERSION:3.0\rUID:urn:uuid:ann\rFN:Ann Smith\rTEL;TYPE=CELL:07700 900001\r"
                           "REV:20261201T000000Z\rEND:VCARD\r");
    const Outcome r = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(r.code, 0) << r.err;
    const SyncStatus status = read_status(slurp(dir.file("b.qdl.sync")));
    bool ann = false;
    for (const SyncRecord& rec : status.records)
        if (rec.file == "ann.vcf") {
            EXPECT_EQ(rec.uid, "urn:uuid:ann");
            ann = true;
        }
    EXPECT_TRUE(ann);
    const EntryTable book = readBook("b.qdl");
    const Entry* e = find(book, "Ann Smith");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fields[Mobile], "07700 900001");
    // Renamed in the folder, it is still the same card, known by its UID.
    std::filesystem::rename(dir.file("cards/ann.vcf"), dir.file("cards/renamed.vcf"));
    const Outcome again = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("nothing to do"), std::string::npos) << again.err;
}

// Some 2.1 writers continue an address on the next line after a
// backslash: the address is read whole, nothing counted as a property of
// its own.
TEST_F(CardFolder, AVcard21AddressContinuedWithBackslashesIsReadWhole)
{
    write("maja.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lindqvist;Maja\r\nFN:Maja Lindqvist\r\n"
                      "TEL;CELL:+46 70 000 0001\r\n"
                      "ADR;HOME:;;Storgatan 5\\\r\n;Uppsala;;753 20\\\r\n;Sweden\r\n"
                      "ADR;WORK:PO Box 7\\\r\n;;Industriv\xC3\xA4gen 2;Solna\\\r\n;;171 48;Sweden\r\n"
                      "END:VCARD\r\n");
    const Outcome r = run("import " + q("maja.vcf") + " -o " + q("m.qdl") + " --name M --user U");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("other properties"), std::string::npos) << r.err;
    const EntryTable book = readBook("m.qdl");
    ASSERT_EQ(book.size(), 1U);
    EXPECT_EQ(book[0].fields[Notes], "Home address: Storgatan 5, Uppsala, 753 20, Sweden\r\n"
                                     "Work address: PO Box 7, Industriv\xC3\xA4gen 2, Solna, 171 48, Sweden");
}

std::string wide_card(const std::string& name, bool parameters)
{
    std::string head = "TEL";
    if (parameters) {
        for (int i = 0; i <= 1000; ++i) head += ";X-P" + std::to_string(i) + "=1";
    } else {
        head += ";TYPE=";
        for (int i = 0; i <= 1000; ++i) head += (i ? "," : "") + std::string("x") + std::to_string(i);
    }
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:" + name + "\r\nFN:" + name + "\r\n" + head +
           ":07700 900001\r\nEND:VCARD\r\n";
}

// One card of 1,001 TYPE values (or parameters) in a folder is left out
// and named; the rest of the folder syncs (with exit status 5, which says a
// card was left out, or 0 with --allow-left-out) and imports (the summary
// counts it). The same card alone, as a file, is refused.
TEST_F(CardFolder, ACardOfTooManyValuesIsLeftOutOfItsFolderByName)
{
    for (const bool parameters : {false, true}) {
        SCOPED_TRACE(parameters ? "parameters" : "types");
        std::filesystem::remove_all(dir.file("cards"));
        for (const char* f : {"b.qdl", "b.qdl.sync", "i.qdl", "s.qdl"}) std::filesystem::remove(dir.file(f));
        write("cards/wide.vcf", wide_card("Wide", parameters));
        write("cards/ok.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:ok\r\nFN:Okay\r\nTEL:2\r\nEND:VCARD\r\n");
        writeBook("b.qdl", {entry({"Bob Jones", "01632 960003"})});
        const std::string what = parameters ? "more than 1000 parameters" : "more than 1000 types";

        const Outcome sync = run("sync " + q("b.qdl") + " " + q("cards"));
        EXPECT_EQ(sync.code, 5) << sync.err;
        EXPECT_NE(sync.err.find("wide.vcf: card 1 (Wide): a property has " + what + "; it was left as it is"),
                  std::string::npos)
            << sync.err;
        EXPECT_NE(sync.err.find("1 cards left out (named above)"), std::string::npos) << sync.err;
        EXPECT_NE(find(readBook("b.qdl"), "Okay"), nullptr);
        EXPECT_EQ(find(readBook("b.qdl"), "Wide"), nullptr);
        EXPECT_EQ(slurp(dir.file("cards/wide.vcf")), wide_card("Wide", parameters)) << "left as it is";
        const Outcome again = run("sync " + q("b.qdl") + " " + q("cards") + " --allow-left-out");
        EXPECT_EQ(again.code, 0) << "the folder syncs at every run: " << again.err;
        EXPECT_NE(again.err.find("wide.vcf: card 1 (Wide)"), std::string::npos) << "still named: " << again.err;

        for (const std::string split : {"", " --split"}) {
            const std::string out = split.empty() ? "i.qdl" : "s.qdl";
            const Outcome import =
                run("import --vdir " + q("cards") + " -o " + q(out) + " --name B --user U" + split);
            EXPECT_EQ(import.code, 0) << import.err;
            EXPECT_NE(import.err.find("wide.vcf: card 1 (Wide): a property has " + what + "; the card was left out"),
                      std::string::npos)
                << import.err;
            const EntryTable book = readBook(out);
            EXPECT_EQ(book.size(), 2U) << "Okay, and Bob, whose card the sync wrote" << split;
            EXPECT_NE(find(book, "Okay"), nullptr);
            EXPECT_EQ(find(book, "Wide"), nullptr);
        }
        const Outcome alone = run("import " + q("cards/wide.vcf") + " -o " + q("w.qdl") + " --name B --user U");
        EXPECT_EQ(alone.code, 1);
        EXPECT_NE(alone.err.find(what), std::string::npos) << alone.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("w.qdl")));
    }
}

// A jCard of 100,000 nested arrays is refused by name before it is parsed.
TEST_F(CardFolder, ADeepJcardIsRefusedByName)
{
    const std::string deep(100000, '[');
    const std::string close(100000, ']');
    write("deep.json", "[\"vcard\",[[\"fn\",{},\"text\",\"A\"],[\"note\",{},\"text\"," + deep + close + "]]]");
    write("deeper.json", "[[\"vcard\",[[\"fn\",{},\"text\",\"A\"]]],[\"vcard\",[[\"fn\",{}," + deep + close + "]]]]");
    for (const char* file : {"deep.json", "deeper.json"}) {
        const Outcome r = run("import " + q(file) + " -o " + q("d.qdl") + " --name B --user U");
        EXPECT_EQ(r.code, 1) << r.err;
        const std::string which = std::string(file) == "deep.json" ? "jCard 1" : "jCard 2";
        EXPECT_NE(r.err.find(file + std::string(": ") + which + ": its arrays nest more than 16 deep"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("d.qdl")));
    }
}

// A long run of LDIF continuation lines is bounded by its record's 4 MiB,
// refused with the record and its first line named, whether it continues a
// value or nothing at all.
TEST_F(CardFolder, ALongRunOfLdifContinuationLinesIsRefusedByName)
{
    std::string run;
    for (int i = 0; i < (5 << 19); ++i) run += " y\n";
    write("value.ldif", "version: 1\n\ndn: cn=A\ncn: A\ndescription: x\n" + run + "\n");
    write("nothing.ldif", "version: 1\n\n" + run + "dn: cn=A\ncn: A\n");
    for (const char* file : {"value.ldif", "nothing.ldif"}) {
        const Outcome r = run_import(file);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(file + std::string(": record 1 (line 3): it has more than 4 MiB of text")),
                  std::string::npos)
            << r.err;
    }
}

// The phone's card: three mobiles, a photo, a birthday and a Greek note.
// Its work phone changed on both sides: the card takes the book's work
// phone and, in its note, the card's own; every other line stays.
TEST_F(CardFolder, AConflictKeepsTheOtherMobilesAndTheGreekNote)
{
    const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8\r\n"
                              " UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n";
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:eve\r\nFN:Eve Stone\r\nN:Stone;Eve;;;\r\n"
                             "TEL;TYPE=CELL:07700 900011\r\nTEL;TYPE=CELL:07700 900012\r\nTEL;TYPE=CELL:07700 900013\r\n"
                             "TEL;TYPE=WORK:020 7946 0001\r\n" +
                             photo + "BDAY:1980-02-29\r\nNOTE:\xCE\x94\xCE\xAC\xCF\x83\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xBF"
                                     "\xCF\x82 \xCF\x80\xCE\xB9\xCE\xAC\xCE\xBD\xCE\xBF\xCF\x85\r\nEND:VCARD\r\n";
    writeBook("b.qdl", {entry({"Bob Jones", "01632 960003"})});
    write("cards/eve.vcf", card);
    ASSERT_EQ(run("sync " + q("b.qdl") + " " + q("cards") + " --replace-unstorable").code, 0);
    EntryTable book = readBook("b.qdl");
    for (Entry& e : book)
        if (e.fields[Name] == "Eve Stone") e.fields[WorkPhone] = "020 7946 0002";
    writeBook("b.qdl", book);
    std::string phone = card;
    phone.replace(phone.find("020 7946 0001"), 13, "020 7946 0003");
    write("cards/eve.vcf", phone);
    const Outcome r = run("sync " + q("b.qdl") + " " + q("cards") + " --replace-unstorable");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string after = slurp(dir.file("cards/eve.vcf"));
    std::string expected = phone;
    expected.replace(expected.find("TEL;TYPE=WORK:020 7946 0003"), 27, "TEL;TYPE=WORK:020 7946 0002");
    const auto end = expected.find("END:VCARD");
    expected.insert(end - 2, "\r\n \\nFrom the address book: Work Phone 020 7946 0003");
    const auto rev = after.find("REV:");
    ASSERT_NE(rev, std::string::npos) << after;
    expected.insert(expected.find("END:VCARD"), after.substr(rev, after.find("\r\n", rev) + 2 - rev));
    EXPECT_EQ(after, expected);
    const EntryTable merged = readBook("b.qdl");
    const Entry* eve = find(merged, "Eve Stone");
    ASSERT_NE(eve, nullptr);
    EXPECT_EQ(eve->fields[WorkPhone], "020 7946 0002");
    EXPECT_NE(eve->fields[Notes].find("From the address book: Work Phone 020 7946 0003"), std::string::npos);
    const Outcome quiet = run("sync " + q("b.qdl") + " " + q("cards") + " --replace-unstorable");
    EXPECT_NE(quiet.err.find("nothing to do"), std::string::npos) << quiet.err;
}

// --- the lines a book's change writes into a card

// A folder in memory and the run that makes every change.
struct World {
    EntryTable book;
    std::map<std::string, std::string> folder;
    StatusRecords status;
    SyncOptions options;

    World() { options.import.unstorable = ImportOptions::Unstorable::Replace; }
    SyncPlan sync()
    {
        std::vector<CardFile> cards;
        for (const auto& [file, text] : folder) cards.push_back({file, text});
        SyncPlan plan = plan_sync(book, cards, status, options);
        status = make_changes(plan, folder, options);
        book = plan.book.table();
        return plan;
    }
    Entry& only()
    {
        EXPECT_EQ(book.size(), 1U);
        return book.front();
    }
};

// A card as lines, each its physical lines (a folded photo is several).
using Card = std::vector<std::vector<std::string>>;

std::string render(const Card& card, const std::string& eol)
{
    std::string out;
    for (const auto& line : card)
        for (const std::string& physical : line) out += physical + eol;
    return out;
}

const char* const kGreekNote = "\xCE\x94\xCE\xAC\xCF\x83\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xBF\xCF\x82 "
                               "\xCF\x80\xCE\xB9\xCE\xAC\xCE\xBD\xCE\xBF\xCF\x85"; // Δάσκαλος πιάνου
const char* const kGreekNoteQp = "=CE=94=CE=AC=CF=83=CE=BA=CE=B1=CE=BB=CE=BF=CF=82 =CF=80=CE=B9=CE=AC=CE=BD=CE=BF=CF=85";

// The shapes of the phones' cards: every version, no extra mobile to
// three, with and without a photo, a birthday and a Greek note.
struct Shape {
    std::string version;
    int extras;
    bool rich;
};

std::string shape_name(const Shape& s)
{
    std::string v = s.version;
    std::replace(v.begin(), v.end(), '.', '_');
    return "v" + v + "_" + std::to_string(s.extras) + "_extra" + (s.rich ? "_photo_note" : "");
}

Card card_of(const Shape& s)
{
    const bool v21 = s.version == "2.1";
    Card c = {{"BEGIN:VCARD"}, {"VERSION:" + s.version}, {"UID:urn:uuid:eve"}, {"FN:Eve Stone"},
              {v21 ? "N:Stone;Eve" : "N:Stone;Eve;;;"}};
    c.push_back({std::string(v21 ? "TEL;HOME:" : "TEL;TYPE=HOME:") + "01632 960010"});
    for (int i = 0; i <= s.extras; ++i)
        c.push_back({std::string(v21 ? "TEL;CELL:" : s.version == "4.0" ? "TEL;TYPE=cell:" : "TEL;TYPE=CELL:") +
                     "07700 90001" + std::to_string(1 + i)});
    c.push_back({std::string(v21 ? "TEL;WORK;VOICE:" : "TEL;TYPE=WORK,VOICE:") + "020 7946 0001"});
    c.push_back({std::string(v21 ? "EMAIL;INTERNET;HOME:" : "EMAIL;TYPE=HOME:") + "eve@example.org"});
    if (s.rich) {
        if (v21)
            c.push_back({"PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDB",
                         "  QNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCA", ""});
        else if (s.version == "4.0")
            c.push_back({"PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJC",
                         " QgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAAL", " CA"});
        else
            c.push_back({"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDB",
                         " QNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCA"});
        c.push_back({"BDAY:1980-02-29"});
        c.push_back({v21 ? std::string("NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:") + kGreekNoteQp
                         : std::string("NOTE:") + kGreekNote});
    }
    c.push_back({"END:VCARD"});
    return c;
}

// What each field is on the card's side and on the book's in a clash, and
// the line a card gets for a field it has no line for.
struct FieldEdit {
    std::string cardValue, bookValue;
    std::string newLine21, newLine;
};

FieldEdit field_edit(std::size_t k)
{
    switch (k) {
    case Name: return {"Eve S. Stone", "Eve Stone-Smith", "", ""};
    case HomePhone: return {"01632 960088", "01632 960099", "", ""};
    case Mobile: return {"07700 900088", "07700 900099", "", ""};
    case WorkPhone: return {"020 7946 0088", "020 7946 0099", "", ""};
    case Other: return {"0800 000 0088", "0800 000 0099", "TEL;VOICE:", "TEL;TYPE=VOICE:"};
    case HomeFax: return {"01632 960188", "01632 960199", "TEL;HOME;FAX:", "TEL;TYPE=HOME,FAX:"};
    case WorkFax: return {"020 7946 0188", "020 7946 0199", "TEL;WORK;FAX:", "TEL;TYPE=WORK,FAX:"};
    case HomeEmail: return {"eve@card.example", "eve@book.example", "", ""};
    case WorkEmail: return {"eve@work.card.example", "eve@work.book.example", "EMAIL;INTERNET;WORK:", "EMAIL;TYPE=WORK:"};
    default: return {"Gitarrenlehrerin", "Piano on Tuesdays", "NOTE:", "NOTE:"};
    }
}

// The card's line that holds field `k`'s value, by what the book read.
std::optional<std::size_t> line_of(const Card& c, std::size_t k, const Entry& e)
{
    if (k == Name) return 3;
    if (k == Notes) {
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i][0].rfind("NOTE", 0) == 0) return i;
        return std::nullopt;
    }
    if (e.fields[k] == kNoneEntered) return std::nullopt;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i][0].ends_with(":" + e.fields[k])) return i;
    return std::nullopt;
}

struct ConflictCase {
    Shape shape;
    std::size_t field;
};

class Conflicts : public ::testing::TestWithParam<ConflictCase> {};

// Every logical line of `before` that `concerned` does not pick stands in
// `after` byte for byte, in its order.
void expect_kept(const std::string& before, const std::string& after,
                 const std::function<bool(const std::string&)>& concerned)
{
    // A card that changes is written CR LF throughout: each line the change
    // does not concern is the same bytes as before with a CR LF end (the
    // same bytes exactly, in a card that had CR LF ends).
    const std::string wanted = detail::with_crlf_line_ends(before);
    std::vector<std::string> raws;
    detail::CardLines lines(after);
    detail::CardLine l;
    while (lines.next(l)) raws.emplace_back(l.raw);
    std::size_t at = 0;
    detail::CardLines old(wanted);
    while (old.next(l)) {
        if (concerned(l.logical)) continue;
        const auto it = std::find(raws.begin() + static_cast<long>(at), raws.end(), std::string(l.raw));
        ASSERT_NE(it, raws.end()) << "lost or changed: " << ::testing::PrintToString(std::string(l.raw)) << "\nin "
                                  << after;
        at = static_cast<std::size_t>(it - raws.begin()) + 1;
    }
}

TEST_P(Conflicts, EveryLineTheConflictDoesNotConcernStaysByteForByte)
{
    const Shape& shape = GetParam().shape;
    const std::size_t k = GetParam().field;
    const bool v21 = shape.version == "2.1";
    const FieldEdit edit = field_edit(k);
    World w;
    Card card = card_of(shape);
    w.folder["eve.vcf"] = render(card, "\r\n");
    w.sync();
    ASSERT_EQ(w.book.size(), 1U);
    const Entry first = w.only();

    // The phone changes the field's line (or adds one), the book its value.
    const std::optional<std::size_t> at = line_of(card, k, first);
    std::string& cardLine = at ? card[*at][0] : card.insert(card.end() - 1, {std::string()})->front();
    std::string noteRaw; // the card's own note, as the phone wrote it
    if (k == Notes && at && v21) {
        cardLine = "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gitarrenlehrerin =CE=BA=CE=B9=CE=B8=CE=AC=CF=81=CE=B1=CF=82";
    } else if (k == Notes && at) {
        cardLine = "NOTE:Gitarrenlehrerin \xCE\xBA\xCE\xB9\xCE\xB8\xCE\xAC\xCF\x81\xCE\xB1\xCF\x82";
    } else if (at) {
        cardLine.replace(cardLine.find(':') + 1, std::string::npos, edit.cardValue);
    } else {
        cardLine = (v21 ? edit.newLine21 : edit.newLine) + edit.cardValue;
    }
    for (const auto& line : card)
        if (line[0].rfind("NOTE", 0) == 0) noteRaw = line[0];
    const std::string phone = render(card, "\r\n");
    w.folder["eve.vcf"] = phone;
    Entry& mine = w.only();
    if (k == Notes) {
        mine.fields[Notes] = first.fields[Notes] == kNoneEntered ? edit.bookValue
                                                                 : edit.bookValue + "\r\n" + first.fields[Notes];
    } else {
        mine.fields[k] = edit.bookValue;
    }
    const Entry book = mine;
    const SyncPlan plan = w.sync();
    EXPECT_EQ(plan.counts.both, 1U);
    const std::string& after = w.folder.at("eve.vcf");

    // Only the field's lines, the note that takes the clash, and REV change.
    expect_kept(phone, after, [&](const std::string& l) {
        return l.rfind("NOTE", 0) == 0 || l.rfind("REV", 0) == 0 || l == cardLine ||
               (k == Name && l.rfind("N:", 0) == 0);
    });
    // The note keeps the phone's own text, in its own script.
    if (!noteRaw.empty()) {
        EXPECT_NE(after.find(noteRaw), std::string::npos) << after;
    }
    // The card holds the book's value in the field's line and its own in
    // the note, and reads as the book holds it.
    const detail::CardReading back = detail::card_entry(after, w.options.import);
    ASSERT_TRUE(back.entry) << back.problem;
    const Entry& merged = w.only();
    if (k == Notes) {
        EXPECT_NE(merged.fields[Notes].find(edit.bookValue), std::string::npos) << merged.fields[Notes];
        EXPECT_NE(back.entry->fields[Notes].find(edit.bookValue), std::string::npos) << after;
        EXPECT_NE(back.entry->fields[Notes].find(edit.cardValue), std::string::npos) << after;
    } else {
        EXPECT_EQ(merged.fields[k], edit.bookValue);
        EXPECT_EQ(back.entry->fields[k], edit.bookValue) << after;
        const std::string clash = "From the address book: " + std::string(kEntryFieldNames[k]) + " " + edit.cardValue;
        EXPECT_NE(merged.fields[Notes].find(clash), std::string::npos) << merged.fields[Notes];
        EXPECT_NE(back.entry->fields[Notes].find(clash), std::string::npos) << after;
    }
    for (std::size_t f = 1; f < Notes; ++f)
        if (f != k) {
            EXPECT_EQ(back.entry->fields[f], book.fields[f]) << kEntryFieldNames[f] << "\n" << after;
        }
    // In step: the next run has nothing to do.
    const SyncPlan again = w.sync();
    EXPECT_TRUE(again.changes.empty());
    EXPECT_FALSE(again.bookChanged);
}

std::vector<ConflictCase> conflict_cases()
{
    std::vector<ConflictCase> out;
    for (const char* v : {"2.1", "3.0", "4.0"})
        for (int extras = 0; extras <= 3; ++extras)
            for (const bool rich : {false, true})
                for (std::size_t k = 0; k < kEntryFields; ++k) out.push_back({{v, extras, rich}, k});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryFieldAndShape, Conflicts, ::testing::ValuesIn(conflict_cases()), [](const auto& info) {
    return shape_name(info.param.shape) + "_" + std::to_string(info.param.field);
});

// A card that changes is written CR LF throughout, as RFC 6350 writes cards,
// whatever line ends its copy in the folder had (vdirsyncer's copies have
// lost their CRs): every line the edit does not concern is the same text,
// its folded photo too, and in a card that had CR LF the same bytes.
struct EndCase {
    const char* name;
    std::string eol;
    std::size_t field;
    bool removal; // the field emptied in the book
};

class LineEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(LineEnds, AnEditWritesTheCardCrLfThroughout)
{
    const EndCase& c = GetParam();
    World w;
    w.options.rev = "20270101T000000Z";
    const std::string before = render(card_of({"3.0", 2, true}), c.eol);
    w.folder["eve.vcf"] = before;
    w.sync();
    ASSERT_EQ(w.book.size(), 1U);
    Entry& e = w.only();
    const Entry first = e;
    const FieldEdit edit = field_edit(c.field);
    if (c.removal) e.fields[c.field] = kNoneEntered;
    else if (c.field == Notes) e.fields[Notes] = "Piano on Tuesdays\r\n" + e.fields[Notes];
    else e.fields[c.field] = edit.bookValue;
    const Entry wanted = e;
    w.sync();
    const std::string& after = w.folder.at("eve.vcf");
    ASSERT_NE(after, before);
    // CR LF throughout.
    for (std::size_t at = after.find_first_of("\r\n"); at != std::string::npos;) {
        const std::size_t n = after.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        ASSERT_EQ(after.substr(at, n), "\r\n") << "at byte " << at << ": " << ::testing::PrintToString(after);
        at = after.find_first_of("\r\n", at + n);
    }
    const std::optional<std::size_t> line = line_of(card_of({"3.0", 2, true}), c.field, first);
    expect_kept(before, after, [&](const std::string& l) {
        return l.rfind("REV", 0) == 0 || (c.field == Name && l.rfind("N:", 0) == 0) ||
               (c.field == Notes && l.rfind("NOTE", 0) == 0) ||
               (line && l == card_of({"3.0", 2, true})[*line][0]);
    });
    const detail::CardReading back = detail::card_entry(after, w.options.import);
    ASSERT_TRUE(back.entry) << back.problem;
    for (std::size_t k = 0; k < kEntryFields; ++k)
        if (k != Notes) {
            EXPECT_EQ(back.entry->fields[k], wanted.fields[k]) << kEntryFieldNames[k];
        }
    EXPECT_NE(back.entry->fields[Notes].find(c.field == Notes ? "Piano on Tuesdays" : "Birthday: 1980-02-29"),
              std::string::npos);
    EXPECT_TRUE(w.sync().changes.empty());
}

std::vector<EndCase> end_cases()
{
    std::vector<EndCase> out;
    for (const auto& [name, eol] : std::vector<std::pair<const char*, std::string>>{{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}}) {
        for (std::size_t k = 0; k < kEntryFields; ++k) out.push_back({name, eol, k, false});
        out.push_back({name, eol, HomePhone, true});
        out.push_back({name, eol, HomeEmail, true});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(EachEdit, LineEnds, ::testing::ValuesIn(end_cases()), [](const auto& info) {
    return std::string(info.param.name) + "_" + std::to_string(info.param.field) +
           (info.param.removal ? "_removed" : "");
});

// --- which of several values a field takes

struct PrefCase {
    const char* name;
    std::string lines; // between FN and END
    std::size_t field;
    std::string value;
};

class Preferred : public ::testing::TestWithParam<PrefCase> {};

TEST_P(Preferred, AFieldTakesThePreferredValueThenTheFirst)
{
    const PrefCase& c = GetParam();
    const std::string card = "BEGIN:VCARD\r\n" + c.lines + "END:VCARD\r\n";
    const detail::CardReading read = detail::card_entry(card, {});
    ASSERT_TRUE(read.entry) << read.problem;
    EXPECT_EQ(read.entry->fields[c.field], c.value) << read.entry->fields[Notes];
    // A program that sorts the lines another way changes no field.
    std::vector<std::string> lines;
    std::string rest = c.lines;
    for (std::size_t at; (at = rest.find("\r\n")) != std::string::npos; rest.erase(0, at + 2))
        lines.push_back(rest.substr(0, at + 2));
    std::reverse(lines.begin(), lines.end());
    std::string reversed = "BEGIN:VCARD\r\n";
    for (const std::string& l : lines) reversed += l;
    const detail::CardReading sorted = detail::card_entry(reversed + "END:VCARD\r\n", {});
    ASSERT_TRUE(sorted.entry);
    EXPECT_EQ(sorted.entry->fields[c.field], c.value) << reversed;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Preferred,
    ::testing::Values(
        PrefCase{"cell_pref_type_30", "VERSION:3.0\r\nFN:A\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL,PREF:2\r\nTEL;TYPE=CELL:3\r\n",
                 Mobile, "2"},
        PrefCase{"cell_pref_type_apart_30", "VERSION:3.0\r\nFN:A\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL;TYPE=PREF:2\r\n",
                 Mobile, "2"},
        PrefCase{"cell_pref_1_40", "VERSION:4.0\r\nFN:A\r\nTEL;TYPE=cell;PREF=2:1\r\nTEL;TYPE=cell;PREF=1:2\r\n"
                                   "TEL;TYPE=cell:3\r\n",
                 Mobile, "2"},
        PrefCase{"cell_pref_21", "VERSION:2.1\r\nFN:A\r\nTEL;CELL:1\r\nTEL;CELL;PREF:2\r\n", Mobile, "2"},
        PrefCase{"the_next_preferred_is_other", "VERSION:4.0\r\nFN:A\r\nTEL;TYPE=cell:1\r\nTEL;TYPE=cell;PREF=3:2\r\n"
                                                "TEL;TYPE=cell;PREF=1:3\r\n",
                 Other, "2"},
        PrefCase{"home", "VERSION:3.0\r\nFN:A\r\nTEL;TYPE=HOME:1\r\nTEL;TYPE=HOME,PREF:2\r\n", HomePhone, "2"},
        PrefCase{"work", "VERSION:4.0\r\nFN:A\r\nTEL;TYPE=work:1\r\nTEL;TYPE=work;PREF=1:2\r\n", WorkPhone, "2"},
        PrefCase{"home_fax", "VERSION:3.0\r\nFN:A\r\nTEL;TYPE=HOME,FAX:1\r\nTEL;TYPE=HOME,FAX,PREF:2\r\n", HomeFax, "2"},
        PrefCase{"work_fax", "VERSION:2.1\r\nFN:A\r\nTEL;WORK;FAX:1\r\nTEL;WORK;FAX;PREF:2\r\n", WorkFax, "2"},
        PrefCase{"home_email", "VERSION:3.0\r\nFN:A\r\nEMAIL;TYPE=HOME:a@x.example\r\nEMAIL;TYPE=HOME,PREF:b@x.example\r\n",
                 HomeEmail, "b@x.example"},
        PrefCase{"work_email", "VERSION:4.0\r\nFN:A\r\nEMAIL;TYPE=work:a@x.example\r\nEMAIL;TYPE=work;PREF=1:b@x.example\r\n",
                 WorkEmail, "b@x.example"}),
    [](const auto& info) { return std::string(info.param.name); });

// A phone that sorts its TEL lines, its preferred mobile last, changes
// nothing in the book.
TEST(Preferred, ASortedCardChangesNoFieldThroughSync)
{
    World w;
    w.folder["a.vcf"] = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:A\r\nTEL;TYPE=CELL,PREF:07700 900002\r\n"
                        "TEL;TYPE=CELL:07700 900001\r\nEND:VCARD\r\n";
    w.sync();
    EXPECT_EQ(w.only().fields[Mobile], "07700 900002");
    w.folder["a.vcf"] = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:A\r\nTEL;TYPE=CELL:07700 900001\r\n"
                        "TEL;TYPE=CELL,PREF:07700 900002\r\nEND:VCARD\r\n";
    w.sync();
    EXPECT_EQ(w.only().fields[Mobile], "07700 900002");
    EXPECT_EQ(w.only().fields[Other], "07700 900001");
}

// A Greek note written in Latin letters leaves the other lines of the
// notes as they are: the "; " between the items of "Also:" stays.
TEST(Transliteration, KeepsWhatIsAlreadyStorable)
{
    ImportOptions options;
    options.unstorable = ImportOptions::Unstorable::Replace;
    const detail::CardReading read = detail::card_entry(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eve\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL:2\r\nTEL;TYPE=CELL:3\r\n"
        "TEL;TYPE=CELL:4\r\nNOTE:" + std::string(kGreekNote) + "; caf\xC3\xA9? e\xCC\x81 ;\r\nEND:VCARD\r\n",
        options);
    ASSERT_TRUE(read.entry) << read.problem;
    EXPECT_EQ(read.entry->fields[Notes], "D\xC3\xA1skalos pi\xC3\xA1nou; caf\xC3\xA9? \xC3\xA9 ;\r\n"
                                         "Also: cell phone 3; cell phone 4");
}

// A card the file ends inside: the new lines go before a last line the
// end cut short, which stays as it was (and left out); a card that lost
// its BEGIN gets it back, once its first line is one a BEGIN cannot fold
// in. Both still read as the book has them.
TEST(CardPatch, ACardCutShortOrWithoutItsBeginStillReads)
{
    const std::vector<std::string> cards = {
        "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=CELL:1\nNOTE:cut \xFF\xFF",
        "BEGIN:VCARD\nVERSION:2.1\nFN:Ann\nTEL;CELL:1\nNOTE;ENCODING=QUOTED-PRINTABLE:cut =FF=\n",
        "VERSION:3.0\rFN:Ann\rTEL;TYPE=CELL:1\rEND:VCARD\r",
        "TEL;TYPE=CELL:1\r\nFN:Ann\r\nUID:ann\r\nEND:VCARD\r\n",
        // Its first line starts with a space, so it gets no BEGIN while it
        // stays; the edit takes it away.
        " TEL;TYPE=CELL:1\nPHOTO;ENCODING=b:AAAA\nN:Lee;Ann;;;\nFN:Ann\nEND:VCARD\n"};
    for (const std::string& card : cards) {
        SCOPED_TRACE(::testing::PrintToString(card));
        const detail::CardReading read = detail::card_entry(card, {});
        ASSERT_TRUE(read.entry) << read.problem;
        Entry now = *read.entry;
        now.fields[Mobile] = kNoneEntered;
        now.fields[WorkPhone] = "2";
        const std::string patched = detail::patch_card(card, *read.entry, now, "20270101T000000Z", {});
        const detail::CardReading back = detail::card_entry(patched, {});
        ASSERT_TRUE(back.entry) << back.problem << "\n" << patched;
        EXPECT_EQ(back.entry->fields, now.fields) << patched;
        EXPECT_EQ(detail::patch_card(card, *read.entry, *read.entry, {}, {}), card) << "no change, no other byte";
    }
}

// Cards inside cards (AGENT) are bounded before they are followed: a card
// of 20,000 of them nested syncs, and a book's edit of it leaves every
// nested line as it was.
TEST(CardPatch, CardsInsideCardsAreLeftAsTheyAre)
{
    std::string nested;
    for (int i = 0; i < 20000; ++i) nested += "AGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Agent " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 20000; ++i) nested += "END:VCARD\r\n";
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:a\r\nFN:Ann\r\nTEL;CELL:1\r\n" + nested + "END:VCARD\r\n";
    World w;
    w.folder["a.vcf"] = card;
    w.sync();
    ASSERT_EQ(w.book.size(), 1U);
    EXPECT_EQ(w.only().fields[Name], "Ann");
    w.only().fields[Mobile] = "2";
    w.sync();
    std::string expected = card;
    expected.replace(expected.find("TEL;CELL:1"), 10, "TEL;CELL:2");
    EXPECT_EQ(w.folder.at("a.vcf"), expected);
}

// The other paths that rewrite a card keep its lines alike: a new entry
// paired with a new card of the same person. A card removed in the folder
// while the book changed its entry is written again, from the book's entry
// under the card's UID and file name: the status keeps no card's bytes.
TEST(CardPaths, PairingAndRewritingKeepEveryOtherLine)
{
    const std::string card = render(card_of({"3.0", 3, true}), "\n");
    {
        World w;
        w.book = {entry({"Eve Stone", "01632 960010", "07700 900011", "", "", "", "", "", "", "Piano teacher"})};
        w.folder["eve.vcf"] = card;
        const SyncPlan plan = w.sync();
        ASSERT_EQ(w.book.size(), 1U) << "one person";
        EXPECT_EQ(plan.counts.toFolderChanged, 1U);
        const std::string& after = w.folder.at("eve.vcf");
        expect_kept(card, after, [](const std::string& l) { return l.rfind("NOTE", 0) == 0; });
        EXPECT_NE(after.find(std::string("NOTE:") + kGreekNote), std::string::npos) << after;
        const detail::CardReading back = detail::card_entry(after, w.options.import);
        ASSERT_TRUE(back.entry);
        EXPECT_NE(back.entry->fields[Notes].find("Piano teacher"), std::string::npos) << after;
        EXPECT_EQ(back.entry->fields[Other], "07700 900012");
        EXPECT_NE(back.entry->fields[Notes].find("Also: cell phone 07700 900013; cell phone 07700 900014"),
                  std::string::npos)
            << after;
        EXPECT_TRUE(w.sync().changes.empty());
    }
    {
        World w;
        w.folder["eve.vcf"] = card;
        w.sync();
        w.folder.clear();
        w.only().fields[WorkPhone] = "020 7946 0099";
        const SyncPlan plan = w.sync();
        EXPECT_EQ(plan.counts.kept, 1U);
        ASSERT_EQ(w.folder.count("eve.vcf"), 1U) << "under its file name";
        const std::string& again = w.folder.at("eve.vcf");
        EXPECT_EQ(again, detail::with_crlf_line_ends(again)) << "CR LF throughout";
        EXPECT_EQ(card_property(again, "UID"), card_property(card, "UID"));
        const detail::CardReading back = detail::card_entry(again, w.options.import);
        ASSERT_TRUE(back.entry);
        EXPECT_EQ(*back.entry, w.only()) << again;
        EXPECT_EQ(back.entry->fields[WorkPhone], "020 7946 0099");
        EXPECT_TRUE(w.sync().changes.empty());
    }
}

} // namespace

namespace {

// A book's edit read back from the card it patched gives the book's entry
// again: a name with a title and a suffix keeps them in N, an address in
// Other comes back in Other, beside free e-mail fields.
TEST(CardPatch, AnEditReadsBackAsTheBookHasIt)
{
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
                             "TEL;TYPE=CELL:07700 900001\r\nEND:VCARD\r\n";
    const detail::CardReading read = detail::card_entry(card, {});
    ASSERT_TRUE(read.entry);
    struct Edit {
        const char* what;
        std::size_t field;
        std::string value;
        std::string line; // a line the patched card must hold
    };
    for (const Edit& e : std::vector<Edit>{
             {"a title and a suffix", 0, "Dr. Ann Smith Jr.", "N:Smith;Ann;;Dr.;Jr.\r\n"},
             {"an address in Other", 4, "ann@example.invalid",
              std::string(detail::kOtherEmailHead) + ":ann@example.invalid\r\n"},
             {"a number in Other", 4, "01632 960001", "TEL;TYPE=VOICE:01632 960001\r\n"}}) {
        Entry now = *read.entry;
        now.fields[e.field] = e.value;
        const std::string patched = detail::patch_card(card, *read.entry, now, {}, {});
        EXPECT_NE(patched.find(e.line), std::string::npos) << e.what << ":\n" << patched;
        const detail::CardReading back = detail::card_entry(patched, {});
        ASSERT_TRUE(back.entry) << e.what;
        EXPECT_EQ(back.entry->fields, now.fields) << e.what << ":\n" << patched;
    }
}

} // namespace
