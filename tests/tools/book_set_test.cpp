// A set of books (BOOK.qdl, BOOK-2.qdl, ...) as zarnu-book keeps it in step
// with a phone's 600 contacts: one address book for every writer, nothing a
// phone holds removed behind its back, and a run stopped between two book
// writes healed by the next. The tool runs as a process, on files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/field_file.hpp"
#include "core/utf8.hpp"
#include "platform/rtf_text_store.hpp"
#include "../support/slurp.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;

namespace {

namespace fs = std::filesystem;

struct Ran {
    int code;
    std::string err;
};

using zarnu::test::slurp;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A phone's contact as phones export them: several numbers with their
// types (three mobiles on some), an address, a birthday, a photo on some,
// a folded note, names in UTF-8 that a book stores.
std::string phone_card(int i)
{
    static const char* const kGiven[] = {"Ann", "Bob", "Zo\xC3\xAB", "Jos\xC3\xA9", "Ren\xC3\xA9" "e", "Cy", "Dee"};
    static const char* const kFamily[] = {"Smith", "M\xC3\xBCller", "Novak", "Fran\xC3\xA7ois", "Moss", "Stone"};
    const std::string n = std::to_string(i);
    const std::string given = kGiven[i % 7], family = std::string(kFamily[i % 6]) + " " + n;
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-" + n + "\r\nFN:" + given + " " + family + "\r\nN:" +
                       family + ";" + given + ";;;\r\nTEL;TYPE=CELL:+44 7700 9" + std::to_string(10000 + i) +
                       "\r\nTEL;TYPE=HOME:01632 9" + std::to_string(10000 + i) + "\r\n";
    if (i % 3 == 0) card += "TEL;TYPE=WORK:020 7946 " + std::to_string(1000 + i) + "\r\n";
    if (i % 7 == 0)
        card += "TEL;TYPE=CELL:07700 8" + std::to_string(10000 + i) + "\r\nTEL;TYPE=CELL:07700 7" +
                std::to_string(10000 + i) + "\r\n";
    card += "EMAIL;TYPE=HOME:p" + n + "@example.org\r\nADR;TYPE=HOME:;;" + n + " High St;Town;;AB1 2CD;UK\r\n";
    if (i % 4 == 0) card += "BDAY:19" + std::to_string(50 + i % 50) + "-02-1" + std::to_string(i % 10) + "\r\n";
    if (i % 5 == 0) {
        card += "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAAA";
        for (int l = 0; l < 20; ++l) card += "\r\n " + std::string(74, static_cast<char>('A' + (i + l) % 26));
        card += "\r\n";
    }
    card += "NOTE:Met at the " + n + "th meeting of the club\\, a long note that a phone fo\r\n lds.\r\n";
    return card + "REV:2026010" + std::to_string(1 + i % 9) + "T000000Z\r\nEND:VCARD\r\n";
}

class BookSetRun : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string env; // before the tool: PATH=... and the like

    std::string path(const std::string& name) const { return dir.file(name); }

    Ran tool(const std::string& args, const std::string& input = "", const std::string& wrap = "")
    {
        std::ofstream(path("stdin")) << input;
        const std::string cmd = env + wrap + quoted(ZARNU_BOOK_EXE) + " " + args + " <" + quoted(path("stdin")) +
                                " >/dev/null 2>" + quoted(path("stderr"));
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stderr"))};
    }
    Ran sync(const std::string& more = "", const std::string& wrap = "")
    {
        return tool("sync " + quoted(path("b.qdl")) + " " + quoted(path("cards")) + more, "", wrap);
    }

    void emptyBook() { write(path("b.qdl"), {{"Phone", "ann", "", "22/12/2026", "10:00:00"}, {}}); }
    void phoneCards(int count)
    {
        fs::create_directories(path("cards"));
        for (int i = 0; i < count; ++i) std::ofstream(path("cards/phone-" + std::to_string(i) + ".vcf"), std::ios::binary) << phone_card(i);
    }
    // A set made by sync --split from the phone's cards, into an empty book.
    void syncedSet(int cards = 600)
    {
        phoneCards(cards);
        emptyBook();
        const Ran r = sync(" --split");
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_GE(books().size(), static_cast<std::size_t>(cards / 150)) << r.err;
    }
    std::vector<std::string> books() const
    {
        std::vector<std::string> out{path("b.qdl")};
        for (int k = 2; fs::exists(path("b-" + std::to_string(k) + ".qdl")); ++k)
            out.push_back(path("b-" + std::to_string(k) + ".qdl"));
        return out;
    }
    static ParsedBook read(const std::string& file)
    {
        RtfTextStore store;
        const FieldFile f = read_field_file(store, file, Cipher::Shift);
        EXPECT_TRUE(f.ok()) << file << ": " << f.reason;
        auto book = f.ok() ? parse_book_elements(f.fields) : std::nullopt;
        EXPECT_TRUE(book) << file;
        return book ? *book : ParsedBook{};
    }
    static void write(const std::string& file, const ParsedBook& book)
    {
        RtfTextStore store;
        ASSERT_TRUE(write_book_file(store, file, book.header, book.entries).ok()) << file;
    }
    // Every entry's name, each with the books it is in.
    std::map<std::string, std::vector<std::size_t>> names() const
    {
        std::map<std::string, std::vector<std::size_t>> out;
        const auto all = books();
        for (std::size_t k = 0; k < all.size(); ++k)
            for (const Entry& e : read(all[k]).entries) out[e.fields[0]].push_back(k);
        return out;
    }
    // Every card's FN, by its file; and the UIDs, each once.
    std::map<std::string, std::string> cards() const
    {
        std::map<std::string, std::string> out;
        for (const auto& f : fs::directory_iterator(path("cards")))
            if (f.path().extension() == ".vcf") out[f.path().filename().string()] = slurp(f.path().string());
        return out;
    }
    static std::string property(const std::string& card, const std::string& name)
    {
        const auto at = card.find("\r\n" + name + ":");
        if (at == std::string::npos) return {};
        const auto from = at + 3 + name.size();
        return card.substr(from, card.find("\r\n", from) - from);
    }
    // Each contact once in the books and once in the folder, the two alike.
    void expectOneOfEach(const std::string& where)
    {
        std::multiset<std::string> inBooks, inCards, uids;
        for (const auto& [name, in] : names())
            for (std::size_t n = 0; n < in.size(); ++n) inBooks.insert(name);
        for (const auto& [file, card] : cards()) {
            inCards.insert(property(card, "FN"));
            uids.insert(property(card, "UID"));
        }
        EXPECT_EQ(std::set<std::string>(inBooks.begin(), inBooks.end()).size(), inBooks.size()) << where << ": an entry twice";
        EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), uids.size()) << where << ": a card twice";
        EXPECT_EQ(inBooks, inCards) << where;
    }
    std::map<std::string, std::string> bookBytes() const
    {
        std::map<std::string, std::string> out;
        for (const std::string& b : books()) out[b] = slurp(b);
        return out;
    }
    // A fake vdirsyncer on PATH: each call appended to `calls`; call N exits
    // with $FAKE_RC_N (0 unless set).
    void fakeVdirsyncer(const std::string& body = "")
    {
        fs::create_directories(path("bin"));
        const std::string fake = path("bin/vdirsyncer");
        std::ofstream(fake) << "#!/bin/sh\nn=$(cat '" << path("count") << "' 2>/dev/null || echo 0); n=$((n+1)); echo $n >'"
                            << path("count") << "'\nprintf '%s|' \"$@\" >>'" << path("calls") << "'\necho >>'"
                            << path("calls") << "'\n" << body << "eval rc=\\${FAKE_RC_$n:-0}\nexit $rc\n";
        fs::permissions(fake, fs::perms::owner_all);
        env = "PATH=" + quoted(path("bin")) + ":\"$PATH\" ";
    }
};

// The fault the issue found first: adding one person's work phone to a set
// was refused, and the refusal's hint replaced a book of 148 by a book of 1,
// whose next sync removed 148 cards from the server. Now the import finds
// her in her book, a new person goes to a book with room, and no writer
// replaces a book of the set; the next sync removes nothing.
TEST_F(BookSetRun, AnImportIntoABookOfASetFindsThePersonAnywhere)
{
    syncedSet();
    const auto before = names();
    const std::size_t cardsBefore = cards().size();
    // A person of the third book, without a work phone.
    const std::string third = books()[2];
    Entry she;
    for (const Entry& e : read(third).entries)
        if (e.fields[3] == kNoneEntered) she = e;
    ASSERT_FALSE(she.fields[0].empty());
    std::ofstream(path("add.csv")) << "Name,Business Phone\r\n" << she.fields[0] << ",020 7946 0999\r\n";
    const auto bytes = bookBytes();
    Ran r = tool("import " + quoted(path("add.csv")) + " --into " + quoted(path("b.qdl")));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("1 merged"), std::string::npos) << r.err;
    const ParsedBook after = read(third);
    const auto it = std::find_if(after.entries.begin(), after.entries.end(),
                                 [&](const Entry& e) { return e.fields[0] == she.fields[0]; });
    ASSERT_NE(it, after.entries.end());
    EXPECT_EQ(it->fields[3], "020 7946 0999") << "her work phone, in her entry";
    EXPECT_EQ(names().size(), before.size()) << "no one added twice";
    for (const auto& [book, was] : bytes)
        if (book != third) {
            EXPECT_TRUE(slurp(book) == was) << book << ": only her book is written";
        }

    // A new person goes to a book with room, through any book of the set,
    // with --split and --force as the old refusal's hint had it.
    std::ofstream(path("new.csv")) << "Name,Mobile Phone\r\nNew Person,07700 900999\r\n";
    r = tool("import " + quoted(path("new.csv")) + " --into " + quoted(path("b-2.qdl")) + " --split --force");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(names()["New Person"].size(), 1U) << r.err;
    EXPECT_EQ(books().size(), bytes.size()) << "no book added while one has room";
    for (const std::string& b : books()) EXPECT_GT(read(b).entries.size(), 30U) << b << ": no book replaced";

    // -o never replaces a book that a sync keeps in step, --force or not.
    for (const std::string& target : {std::string("b.qdl"), std::string("b-2.qdl")}) {
        const std::string was = slurp(path(target));
        r = tool("import " + quoted(path("add.csv")) + " -o " + quoted(path(target)) + " --name Phone --user ann --force");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("never replaced, --force or not"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("import --into"), std::string::npos) << "names the way that works: " << r.err;
        EXPECT_EQ(slurp(path(target)), was);
    }
    r = tool("import " + quoted(path("add.csv")) + " -o " + quoted(path("b.qdl")) + " --name Phone --user ann --split --force");
    EXPECT_EQ(r.code, 1) << r.err;

    r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("to the folder 1 new, 1 changed, 0 removed"), std::string::npos) << r.err;
    EXPECT_EQ(cards().size(), cardsBefore + 1);
    expectOneOfEach("after the imports");
}

// The first "nothing to do" run after a split sync rewrote the status, the
// same records in another order (new cards placed in the first book were
// recorded after the later books' entries): it writes nothing at all now.
TEST_F(BookSetRun, AQuietRunAfterASplitSyncWritesNoStatus)
{
    syncedSet();
    ParsedBook first = read(path("b.qdl"));
    first.entries.erase(first.entries.begin(), first.entries.begin() + 4);
    write(path("b.qdl"), first);
    ASSERT_EQ(sync().code, 0);
    for (int i = 0; i < 3; ++i)
        std::ofstream(path("cards/new-" + std::to_string(i) + ".vcf"), std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:new-" << i << "\r\nFN:New " << i << "\r\nEND:VCARD\r\n";
    const Ran added = sync();
    ASSERT_EQ(added.code, 0) << added.err;
    ASSERT_EQ(names()["New 0"], std::vector<std::size_t>{0}) << "to the first book with room";
    const std::string status = slurp(path("b.qdl.sync"));
    const auto statusTime = fs::last_write_time(path("b.qdl.sync"));
    const auto bytes = bookBytes();
    for (int run = 0; run < 2; ++run) {
        const Ran r = sync();
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("nothing to do"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(slurp(path("b.qdl.sync")) == status) << "the same records in the same order";
    EXPECT_EQ(fs::last_write_time(path("b.qdl.sync")), statusTime);
    EXPECT_TRUE(bookBytes() == bytes);
}

// Each book of the set is left a tenth free, so that the window can add to
// it; a phone edit that overfills a book moves that entry alone, never the
// unchanged ones beside it.
TEST_F(BookSetRun, APhoneEditThatOverfillsABookMovesThatEntryAlone)
{
    syncedSet();
    for (const std::string& b : books()) {
        RtfTextStore store;
        const FieldFile f = read_field_file(store, b, Cipher::Shift);
        EXPECT_LE(char_count(f.text), kMaxTextChars - kMaxTextChars / 10) << b << ": the margin";
    }
    const ParsedBook first = read(path("b.qdl"));
    const std::string who = first.entries[5].fields[0];
    std::string file;
    for (const auto& [f, card] : cards())
        if (property(card, "FN") == who) file = f;
    ASSERT_FALSE(file.empty());
    std::string card = slurp(path("cards/" + file));
    card.replace(card.find("NOTE:"), 5, "NOTE:" + std::string(4000, 'n') + " ");
    std::ofstream(path("cards/" + file), std::ios::binary) << card;
    const Ran r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EntryTable expected = first.entries;
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(read(path("b.qdl")).entries, expected) << "the others stay, in their order";
    const auto where = names()[who];
    ASSERT_EQ(where.size(), 1U);
    EXPECT_NE(where[0], 0U);
    expectOneOfEach("after the move");
    EXPECT_NE(sync().err.find("nothing to do"), std::string::npos);
}

// A sync that would remove many of the server's contacts stops, writes
// nothing, and names the count and the option; a few go as before.
TEST_F(BookSetRun, ASyncThatWouldRemoveManyCardsStopsAndAsks)
{
    syncedSet();
    // A book of the set emptied (a replaced book, a bad edit): 0 of its
    // entries left.
    const std::string second = books()[1];
    const auto original = bookBytes();
    ParsedBook two = read(second);
    const std::size_t lost = two.entries.size();
    two.entries.clear();
    write(second, two);
    const auto bytes = bookBytes();
    const std::string status = slurp(path("b.qdl.sync"));
    const auto before = cards();
    Ran r = sync();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("this sync would remove " + std::to_string(lost) + " of the 600 cards"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--allow-removals"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(bookBytes() == bytes);
    EXPECT_TRUE(slurp(path("b.qdl.sync")) == status);
    EXPECT_TRUE(cards() == before);

    // The same on the other side: 70 cards gone from the folder (a lost
    // collection, the wrong folder).
    std::ofstream(second, std::ios::binary) << original.at(second);
    int removed = 0;
    for (const auto& [file, card] : before)
        if (removed < 70 && ++removed) fs::remove(path("cards/" + file));
    const auto fewer = cards();
    r = sync();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("this sync would remove 70 of the 600 entries"), std::string::npos) << r.err;
    EXPECT_TRUE(bookBytes() == original);
    EXPECT_TRUE(cards() == fewer);

    // Removed on purpose: given the option, the removals go.
    r = sync(" --allow-removals");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("0 removed; to the book 0 new, 0 changed, 70 removed"), std::string::npos) << r.err;
    expectOneOfEach("after the removals");

    // A few removals need no option.
    const std::string third = books()[2];
    ParsedBook three = read(third);
    three.entries.erase(three.entries.begin(), three.entries.begin() + 3);
    write(third, three);
    r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("3 removed"), std::string::npos) << r.err;
}

// vdirsyncer against a server that never answers: the run ends at its time
// with the reason, vdirsyncer and what it started are stopped, nothing is
// written.
TEST_F(BookSetRun, AHungVdirsyncerIsStoppedAndSaysSo)
{
    // The fake starts a child of its own, says both are running, and waits.
    fakeVdirsyncer("sleep 100000 & echo $! >'" + path("child") + "'\necho $$ >'" + path("self") +
                   "'\nwait\n");
    phoneCards(3);
    emptyBook();
    const std::string bytes = slurp(path("b.qdl"));
    const auto start = std::chrono::steady_clock::now();
    const Ran r = sync(" --vdirsyncer phone --vdirsyncer-timeout 2");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("\"vdirsyncer sync phone\" did not finish within 2 seconds and was stopped"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(slurp(path("b.qdl")), bytes);
    EXPECT_FALSE(fs::exists(path("b.qdl.sync")));
    // Both are gone: waited for as the condition, within a generous limit.
    for (const char* which : {"self", "child"}) {
        const pid_t pid = std::stoi(slurp(path(which)));
        const auto gone = [&] {
            const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!gone() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(gone()) << which << " " << pid << " still runs";
        if (!gone()) ::kill(pid, SIGKILL);
    }
}

// A wrong password stops the run before vdirsyncer pulls anything.
TEST_F(BookSetRun, ThePasswordIsCheckedBeforeThePull)
{
    fakeVdirsyncer();
    RtfTextStore store;
    ASSERT_TRUE(write_book_file(store, path("b.qdl"), {"Secret", "Bea", "pw", "d", "t"}, {}).ok());
    Ran r = sync(" --vdirsyncer phone");
    EXPECT_EQ(r.code, 4) << r.err;
    r = tool("sync " + quoted(path("b.qdl")) + " " + quoted(path("cards")) + " --vdirsyncer phone --password-stdin", "no\n");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_FALSE(fs::exists(path("calls"))) << "vdirsyncer never ran: " << slurp(path("calls"));
    r = tool("sync " + quoted(path("b.qdl")) + " " + quoted(path("cards")) + " --vdirsyncer phone --password-stdin", "pw\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("calls")), "sync|--|phone|\n");
}

// After a push that failed, the next run's pull takes the change to the
// server: it says so, rather than "nothing to do" alone; the run after is
// quiet again.
TEST_F(BookSetRun, ARunAfterAFailedPushSaysWhatItPushed)
{
    fakeVdirsyncer();
    phoneCards(2);
    emptyBook();
    ASSERT_EQ(sync(" --vdirsyncer phone").code, 0);
    ParsedBook b = read(path("b.qdl"));
    b.entries[0].fields[3] = "020 7946 0555";
    write(path("b.qdl"), b);
    fs::remove(path("count"));
    env += "FAKE_RC_2=1 ";
    Ran r = sync();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("while it took the changes to the server"), std::string::npos) << r.err;
    r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("nothing to do; vdirsyncer took to the server the 1 card(s) the last sync could not push (phone-"),
              std::string::npos)
        << r.err;
    const auto statusTime = fs::last_write_time(path("b.qdl.sync"));
    r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("could not push"), std::string::npos) << r.err;
    EXPECT_EQ(fs::last_write_time(path("b.qdl.sync")), statusTime);
}

// A long note that both sides changed is said once, shortened.
TEST_F(BookSetRun, ALongNoteIsSaidOnceShortened)
{
    phoneCards(1);
    emptyBook();
    ASSERT_EQ(sync().code, 0);
    const std::string theirs(2000, 't');
    std::string card = slurp(path("cards/phone-0.vcf"));
    card.replace(card.find("NOTE:"), 5, "NOTE:" + theirs);
    std::ofstream(path("cards/phone-0.vcf"), std::ios::binary) << card;
    ParsedBook b = read(path("b.qdl"));
    b.entries[0].fields[9] = std::string(2000, 'o');
    write(path("b.qdl"), b);
    const Ran r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.err.size(), 1200U) << r.err;
    std::size_t said = 0;
    for (auto at = r.err.find("tttttttttt"); at != std::string::npos; at = r.err.find("tttttttttt", at + 2000)) ++said;
    EXPECT_EQ(said, 1U) << r.err;
    EXPECT_NE(read(path("b.qdl")).entries[0].fields[9].find(theirs), std::string::npos) << "the note itself is whole";
}

// Ann Smith and two of her cards with values that fit: sync keeps one
// entry a card, so two entries, and says why; import --into folds them.
TEST_F(BookSetRun, TwoCardsOfOnePersonAreTwoEntriesAndTheSummarySaysWhy)
{
    RtfTextStore store;
    Entry ann;
    ann.fields.fill(kNoneEntered);
    ann.fields[0] = "Ann Smith";
    ann.fields[1] = "01632 960001";
    ASSERT_TRUE(write_book_file(store, path("b.qdl"), {"F", "u", "", "d", "t"}, {ann}).ok());
    ASSERT_TRUE(write_book_file(store, path("c.qdl"), {"F", "u", "", "d", "t"}, {ann}).ok());
    fs::create_directories(path("cards"));
    const std::string one = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a1\r\nFN:Ann Smith\r\nTEL;TYPE=CELL:07700 900001\r\nEND:VCARD\r\n";
    const std::string two = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a2\r\nFN:Ann Smith\r\nTEL;TYPE=WORK:020 7946 0001\r\nEND:VCARD\r\n";
    std::ofstream(path("cards/a1.vcf"), std::ios::binary) << one;
    std::ofstream(path("cards/a2.vcf"), std::ios::binary) << two;
    std::ofstream(path("both.vcf"), std::ios::binary) << one << two;
    const Ran r = sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read(path("b.qdl")).entries.size(), 2U);
    EXPECT_NE(r.err.find("Ann Smith: a second card of a person the book holds (a2.vcf)"), std::string::npos) << r.err;
    const Ran i = tool("import " + quoted(path("both.vcf")) + " --into " + quoted(path("c.qdl")));
    ASSERT_EQ(i.code, 0) << i.err;
    ASSERT_EQ(read(path("c.qdl")).entries.size(), 1U) << i.err;
    EXPECT_EQ(read(path("c.qdl")).entries[0].fields[3], "020 7946 0001");
}

// ---- a run stopped between two book writes

// Whether strace can stop this tool at a chosen system call.
bool strace_works()
{
    return std::system("strace -f -qq -o /dev/null -e trace=none true >/dev/null 2>&1") == 0;
}

class BetweenBookWrites : public BookSetRun {
protected:
    test::TempDir saved;
    bool made = false;

    // The set in step, and a phone edit that moves one entry of b.qdl to
    // another book at the next run: made once, then copied back in place
    // (the status names the folder by its path) for each stop tried.
    void moveReady()
    {
        if (made) {
            for (const auto& f : fs::directory_iterator(dir.path())) fs::remove_all(f.path());
            fs::copy(saved.path(), dir.path(), fs::copy_options::recursive);
            return;
        }
        made = true;
        syncedSet(160);
        const std::string who = read(path("b.qdl")).entries[2].fields[0];
        for (const auto& [f, card] : cards())
            if (property(card, "FN") == who) {
                std::string grown = card;
                grown.replace(grown.find("NOTE:"), 5, "NOTE:" + std::string(4000, 'n') + " ");
                std::ofstream(path("cards/" + f), std::ios::binary) << grown;
            }
        fs::copy(dir.path(), saved.path(), fs::copy_options::recursive);
    }
};

TEST_F(BetweenBookWrites, EveryStopHealsWithNoDuplicate)
{
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (scripts/deps.sh installs it)";
    struct Fault {
        const char* syscall;
        const char* inject;
    };
    const Fault faults[] = {{"rename", "signal=KILL"}, {"fsync", "signal=KILL"}, {"write", "error=ENOSPC"}};
    for (const Fault& fault : faults) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(fault.syscall) + " " + fault.inject + " at call " + std::to_string(n));
            ASSERT_NO_FATAL_FAILURE(moveReady());
            const std::string trace = saved.file("trace");
            const Ran stopped = sync("", "strace -f -qq -o " + quoted(trace) + " -e trace=" + fault.syscall +
                                             " -e signal=none -e inject=" + fault.syscall + ":" + fault.inject +
                                             ":when=" + std::to_string(n) + " ");
            const bool injected = slurp(trace).find("INJECTED") != std::string::npos;
            const Ran healed = sync();
            ASSERT_EQ(healed.code, 0) << stopped.err << healed.err;
            expectOneOfEach("the run after");
            ASSERT_NE(sync().err.find("nothing to do"), std::string::npos);
            if (!injected) break; // the run made fewer such calls: every one was tried
            ASSERT_LT(n, 400) << "a stop at every call of the run";
        }
    }
}

// A real small disk: the set on a tmpfs with only a few KiB left free, so
// that the run's writes fail where they fail; with room again, the next
// run heals.
TEST_F(BetweenBookWrites, AFullDiskHealsWithNoDuplicate)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root mounts a tmpfs; CI runs this as root";
    for (const int kib : {24, 32, 40, 48, 96}) {
        SCOPED_TRACE(std::to_string(kib) + " KiB free");
        if (!made) {
            ASSERT_NO_FATAL_FAILURE(moveReady());
        }
        if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
        ASSERT_NO_FATAL_FAILURE(moveReady());
        struct statvfs disk {};
        ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
        const std::uintmax_t free = static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
        {
            std::ofstream filler(path("filler"), std::ios::binary);
            const std::string block(4096, 'f');
            for (std::uintmax_t n = 0; n + static_cast<std::uintmax_t>(kib) * 1024 + 4096 <= free; n += 4096) filler << block;
        }
        const Ran full = sync();
        fs::remove(path("filler"));
        const Ran healed = sync();
        EXPECT_EQ(healed.code, 0) << full.err << healed.err;
        expectOneOfEach("with room again");
        EXPECT_NE(sync().err.find("nothing to do"), std::string::npos);
        ::umount2(dir.path().c_str(), MNT_DETACH);
    }
}

} // namespace
