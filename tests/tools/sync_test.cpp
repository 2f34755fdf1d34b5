/*
 * Checks the two-way sync between a phone book and a folder of vCards, first in memory and then
 * through the command-line program. The in-memory tests hold a book, a folder and the status of
 * the last run, edit either side, and run the plan-then-apply cycle again. That status is the
 * common ancestor: comparing each side with it tells an edit from a removal or an addition, so a
 * first sync starts with none. Fixed cases cover single situations, seeded random walks cover
 * mixtures of them, and further tests cover the status file's text. The last part runs the built
 * program on real files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "contacts/export.hpp"
#include "contacts/phone.hpp"
#include "contacts/sync.hpp"
#include "../support/test_names.hpp"

using namespace zarnu;
using namespace zarnu::contacts;

namespace {

// Positions in Entry::fields, in the order entry() takes its values. The enum is unscoped so that
// a name serves directly as an index, and the order must stay as it is: Name is 0, the phones,
// faxes and e-mail addresses are 1 to 8, and Notes is 9. The random walk relies on 1 to 8 being
// the plain value fields.
enum F { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };

// Builds a whole entry from its leading values. A value that is missing or empty becomes
// kNoneEntered, so tests compare against that marker and not against an empty string; values past
// kEntryFields are ignored. For example entry({"Cy", "3"}) sets the name and the home phone and
// marks the other fields as not entered.
Entry entry(std::vector<std::string> f)
{
    Entry e;
    for (std::size_t k = 0; k < kEntryFields; ++k) e.fields[k] = k < f.size() && !f[k].empty() ? f[k] : kNoneEntered;
    return e;
}

// A folder in memory, and the run that plans and makes every change.
struct World {
    // The order matters to the tests: contacts that come from the folder are expected after the
    // entries already there, and the tests index the status by the same positions, so status[2] is
    // read as the record of book[2].
    EntryTable book;
    std::map<std::string, std::string> folder; // file -> card
    // What both sides agreed on after the last run. It is carried from one sync() to the next;
    // while it is empty the next run is a first sync, which can pair contacts by their content
    // alone.
    StatusRecords status;
    SyncOptions options;

    // One full run. The plan is made from the book, the folder and the old status, so the status
    // may be overwritten only after plan_sync has read it. make_changes then applies the plan to
    // the folder and gives the new status, and last the book is replaced by the planned one. The
    // plan is returned so that a test can look at its counts and notices.
    SyncPlan sync()
    {
        std::vector<CardFile> cards;
        for (const auto& [file, text] : folder) cards.push_back({file, text});
        SyncPlan plan = plan_sync(book, cards, status, options);
        status = make_changes(plan, folder, options);
        book = plan.book.table();
        return plan;
    }
    // The file of the card whose name is `name`.
    std::string fileOf(const std::string& name) const
    {
        // The folder is searched in file name order, so of two cards with one name the first file
        // wins. No match gives an empty string, which the tests use to show that a card is gone;
        // passed on to folder.at() it throws, so a wrong name fails the test.
        for (const auto& [file, text] : folder)
            if (card_property(text, "FN") == name) return file;
        return {};
    }
    // A card changed as another address book changes one: a line replaced.
    void editCard(const std::string& name, const std::string& from, const std::string& to)
    {
        std::string& text = folder.at(fileOf(name));
        const auto at = text.find(from);
        // A fatal assertion returns from this function only and the caller carries on, but the
        // test is already marked as failed. Without it a mistyped text would go on to replace()
        // with npos and throw.
        ASSERT_NE(at, std::string::npos) << from << " in " << text;
        text.replace(at, from.size(), to);
    }
    // The pointer reaches into the book, so it holds only until the next sync() or any other
    // change to the table. The name is compared exactly, letter case and double spaces included,
    // unlike the matching under contact rules.
    const Entry* find(const std::string& name) const
    {
        const auto it = std::find_if(book.begin(), book.end(), [&](const Entry& e) { return e.fields[Name] == name; });
        return it == book.end() ? nullptr : &*it;
    }
};

// The four empty strings stand for WorkPhone to WorkFax, positions 3 to 6, so that the address
// lands in HomeEmail at 7. The cases lean on these values: they edit Ann's mobile and work phone,
// and Bob's home phone and name.
const Entry kAnn = entry({"Ann Smith", "01632 960001", "07700 900001", "", "", "", "", "ann@example.org"});
const Entry kBob = entry({"Bob Jones", "01632 960003"});

// A book and a folder in step after their first sync.
World inStep()
{
    // The first sync writes a card for each of the two entries and fills the status. Cases that
    // start from here therefore test what a later run makes of a change, not how a first run pairs
    // contacts. Ann is book[0] and Bob is book[1].
    World w;
    w.book = {kAnn, kBob};
    w.sync();
    return w;
}

std::string cardOf(const Entry& e, const std::string& uid) { return to_vcard_card(e, uid); }

// What one side did since the last sync, what the other did, and where
// both must stand after the run.
struct SyncCase {
    const char* name;
    // Runs between two syncs and may touch the book, the folder or both; the status must be left
    // alone, since it is what the change is measured against.
    std::function<void(World&)> change;
    std::function<void(const World&, const SyncPlan&)> check;
};

class SyncCases : public ::testing::TestWithParam<SyncCase> {};

// Runs one case: bring both sides in step, make the change, sync, check the case's own
// expectations, then check what must hold after any of the cases. A new case therefore need not
// repeat the checks on sizes, unique UIDs or the idle second run.
TEST_P(SyncCases, BothSidesEndInStep)
{
    World w = inStep();
    const std::map<std::string, std::string> filesBefore = w.folder;
    GetParam().change(w);
    const SyncPlan plan = w.sync();
    GetParam().check(w, plan);
    // In step: every entry has its card, and no card is there twice.
    EXPECT_EQ(w.status.size(), w.book.size());
    EXPECT_EQ(w.folder.size(), w.book.size());
    std::set<std::string> uids;
    // insert() reports false in second when the UID is already in the set, so two records sharing
    // one card's UID fail here even when the sizes agree.
    for (const SyncRecord& r : w.status) EXPECT_TRUE(uids.insert(r.uid).second) << "a UID twice: " << r.uid;
    // And a second run has nothing to do.
    const EntryTable book = w.book;
    const auto folder = w.folder;
    const SyncPlan again = w.sync();
    // The three checks are all needed. An edit taken from the folder changes the book while the
    // list of changes stays empty, and a card that was only renamed is followed in the status
    // alone.
    EXPECT_TRUE(again.changes.empty());
    EXPECT_FALSE(again.bookChanged);
    EXPECT_FALSE(again.statusChanged);
    EXPECT_EQ(w.folder, folder);
    (void)filesBefore;
}

// Each case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Sync, SyncCases, ::testing::Values(
    SyncCase{"nothing_changed", [](World&) {},
             [](const World& w, const SyncPlan& p) {
                 EXPECT_TRUE(p.changes.empty());
                 EXPECT_FALSE(p.bookChanged);
                 EXPECT_FALSE(p.statusChanged);
                 EXPECT_EQ(w.book, (EntryTable{kAnn, kBob}));
             }},
    SyncCase{"added_in_the_book", [](World& w) { w.book.push_back(entry({"Cy", "3"})); },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.toFolderAdded, 1U);
                 EXPECT_FALSE(w.fileOf("Cy").empty());
             }},
    SyncCase{"added_in_the_folder",
             [](World& w) { w.folder["new.vcf"] = cardOf(entry({"Cy", "3"}), "urn:uuid:cy"); },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.toBookAdded, 1U);
                 ASSERT_EQ(w.book.size(), 3U);
                 // Ann and Bob keep positions 0 and 1, so the newcomer is the third. The status
                 // takes the UID the card came with, and does not make one up for it.
                 EXPECT_EQ(w.book[2].fields[Name], "Cy") << "after the entries there";
                 EXPECT_EQ(w.status[2].uid, "urn:uuid:cy");
             }},
    SyncCase{"edited_in_the_book",
             [](World& w) { w.book[0].fields[WorkPhone] = "020 7946 0001"; },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.toFolderChanged, 1U);
                 ASSERT_EQ(p.changes.size(), 1U);
                 const std::string& card = w.folder.at(w.fileOf("Ann Smith"));
                 EXPECT_NE(card.find("020 7946 0001"), std::string::npos);
                 EXPECT_EQ(card_property(card, "UID"), w.status[0].uid) << "the same UID";
             }},
    SyncCase{"renamed_in_the_book",
             [](World& w) { w.book[1].fields[Name] = "Robert Jones"; },
             [](const World& w, const SyncPlan& p) {
                 // A changed name must not look like one contact removed and another added: that
                 // would throw away the card and with it whatever only the card holds. Counting
                 // one change and no removal tells the two apart.
                 EXPECT_EQ(p.counts.toFolderChanged, 1U) << "the same card, renamed";
                 EXPECT_EQ(p.counts.toFolderRemoved, 0U);
                 EXPECT_FALSE(w.fileOf("Robert Jones").empty());
             }},
    SyncCase{"edited_in_the_folder",
             [](World& w) { w.editCard("Ann Smith", "07700 900001", "07700 900009"); },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.toBookChanged, 1U);
                 EXPECT_TRUE(p.changes.empty()) << "the folder's card stays as it was written there";
                 EXPECT_EQ(w.book[0].fields[Mobile], "07700 900009");
             }},
    SyncCase{"removed_in_the_book", [](World& w) { w.book.erase(w.book.begin()); },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.toFolderRemoved, 1U);
                 EXPECT_TRUE(w.fileOf("Ann Smith").empty());
             }},
    SyncCase{"removed_in_the_folder", [](World& w) { w.folder.erase(w.fileOf("Bob Jones")); },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.toBookRemoved, 1U);
                 EXPECT_EQ(w.find("Bob Jones"), nullptr);
             }},
    SyncCase{"removed_in_the_folder_changed_in_the_book",
             [](World& w) {
                 w.folder.erase(w.fileOf("Bob Jones"));
                 w.book[1].fields[Mobile] = "07700 900003";
             },
             [](const World& w, const SyncPlan& p) {
                 // An edit wins over a removal on the other side, so no typed value is lost. Such
                 // a contact is counted as kept, and its card is written again with the book's new
                 // mobile. The next case is the same with the sides swapped.
                 EXPECT_EQ(p.counts.kept, 1U);
                 ASSERT_NE(w.find("Bob Jones"), nullptr);
                 EXPECT_NE(w.folder.at(w.fileOf("Bob Jones")).find("07700 900003"), std::string::npos);
             }},
    SyncCase{"removed_in_the_book_changed_in_the_folder",
             [](World& w) {
                 w.book.erase(w.book.begin() + 1);
                 w.editCard("Bob Jones", "01632 960003", "01632 960004");
             },
             [](const World& w, const SyncPlan& p) {
                 EXPECT_EQ(p.counts.kept, 1U);
                 ASSERT_NE(w.find("Bob Jones"), nullptr);
                 EXPECT_EQ(w.find("Bob Jones")->fields[HomePhone], "01632 960004");
             }},
    SyncCase{"changed_on_both_sides_in_different_fields",
             [](World& w) {
                 w.book[0].fields[WorkPhone] = "020 7946 0001";
                 w.book[0].fields[HomePhone] = "01632 960002"; // a value the folder still has as it was
                 w.editCard("Ann Smith", "07700 900001", "07700 900009");
             },
             [](const World& w, const SyncPlan& p) {
                 // The merge goes field by field against the last status. The home and work phones
                 // differ from it only in the book and the mobile only on the card, so each side's
                 // edit is taken. A comparison of the two sides alone would see three clashes, as
                 // the card still has the old home phone.
                 EXPECT_EQ(p.counts.both, 0U) << "nothing clashed";
                 EXPECT_EQ(w.book[0].fields[Notes], kNoneEntered) << "nothing went to the notes";
                 EXPECT_EQ(w.book[0].fields[HomePhone], "01632 960002");
                 EXPECT_EQ(w.book[0].fields[WorkPhone], "020 7946 0001");
                 EXPECT_EQ(w.book[0].fields[Mobile], "07700 900009");
                 const std::string& card = w.folder.at(w.fileOf("Ann Smith"));
                 EXPECT_NE(card.find("020 7946 0001"), std::string::npos);
                 EXPECT_NE(card.find("07700 900009"), std::string::npos);
             }},
    SyncCase{"changed_on_both_sides_in_one_field",
             [](World& w) {
                 w.book[0].fields[Mobile] = "07700 900005";
                 w.editCard("Ann Smith", "07700 900001", "07700 900009");
             },
             [](const World& w, const SyncPlan& p) {
                 // Both sides moved the mobile away from 07700 900001, so one value has to give
                 // way. The book's 900005 keeps the field, and the card's 900009 is put into the
                 // notes with the field's name in front, so that neither is lost.
                 EXPECT_EQ(p.counts.both, 1U);
                 EXPECT_EQ(w.book[0].fields[Mobile], "07700 900005") << "the book's value in its field";
                 EXPECT_NE(w.book[0].fields[Notes].find("From the address book: Mobile Phone 07700 900009"),
                           std::string::npos)
                     << w.book[0].fields[Notes];
                 ASSERT_FALSE(p.notices.empty());
                 EXPECT_NE(p.notices.back().find("Ann Smith: changed in the book and in the folder"), std::string::npos);
             }},
    SyncCase{"a_contact_added_on_both_sides",
             [](World& w) {
                 w.book.push_back(entry({"Cy", "3"}));
                 w.folder["cy.vcf"] = cardOf(entry({"Cy", "3", "7"}), "urn:uuid:cy");
             },
             [](const World& w, const SyncPlan&) {
                 // With no status record for either Cy, they are paired by name and values. The
                 // home phone is 3 on both and the mobile is set on the card alone, so nothing
                 // clashes: they become one entry, which gains the 7 and keeps the file cy.vcf.
                 ASSERT_EQ(w.book.size(), 3U) << "one Cy";
                 EXPECT_EQ(w.book[2].fields[Mobile], "7");
                 EXPECT_TRUE(w.folder.count("cy.vcf"));
             }},
    SyncCase{"the_same_entry_twice_in_the_book", [](World& w) { w.book.push_back(kBob); },
             [](const World& w, const SyncPlan& p) {
                 // The second Bob is equal to the first in every field, yet must not be folded
                 // into it. Three entries need three records with different UIDs, which the shared
                 // checks confirm.
                 EXPECT_EQ(p.counts.toFolderAdded, 1U) << "each has its own card";
                 EXPECT_EQ(w.book.size(), 3U);
             }},
    SyncCase{"two_contacts_of_one_name",
             [](World& w) {
                 w.book.push_back(entry({"Cy", "3"}));
                 w.folder["cy.vcf"] = cardOf(entry({"Cy", "4"}), "urn:uuid:cy");
             },
             [](const World& w, const SyncPlan&) {
                 // Home phones 3 and 4 contradict each other, so one name is not enough to join
                 // them. Ann, Bob and the two Cys make four, and each of them ends up with a card.
                 EXPECT_EQ(w.book.size(), 4U) << "the values clash: both kept";
             }}),
    [](const auto& info) { return std::string(info.param.name); });

// A card from another address book keeps, when its entry is changed in the
// book, what the book does not hold: its photo, and the address whose line
// the notes still hold; an address line edited in the book changes that
// address, which stays an address.
TEST(Sync, ARewrittenCardKeepsWhatTheBookDoesNotHold)
{
    World w;
    w.folder["dee.vcf"] = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dee-1\r\nFN:Dee\r\nTEL;TYPE=CELL:1\r\n"
                          "ADR;TYPE=HOME:;;1 High St;Town;;;\r\nADR;TYPE=WORK:;;2 Mill Lane;City;;;\r\n"
                          "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nX-CUSTOM:kept\r\nEND:VCARD\r\n";
    w.sync();
    ASSERT_EQ(w.book.size(), 1U);
    // A reference into the book, used only up to the next sync(), which replaces the table. The
    // notes hold each address of the card as a labelled line, its street and town joined by a
    // comma, and the edit below is made in that line.
    std::string& notes = w.book[0].fields[Notes];
    ASSERT_NE(notes.find("Home address: 1 High St, Town"), std::string::npos) << notes;
    const auto work = notes.find("Work address: 2 Mill Lane, City");
    ASSERT_NE(work, std::string::npos) << notes;
    notes.replace(work, std::string("Work address: 2 Mill Lane, City").size(), "Work address: 3 New Rd, City");
    w.book[0].fields[Mobile] = "2";
    w.sync();
    const std::string& card = w.folder.at("dee.vcf");
    EXPECT_EQ(card_property(card, "UID"), "dee-1");
    EXPECT_NE(card.find("PHOTO;ENCODING=b;TYPE=JPEG:AAAA"), std::string::npos) << card;
    EXPECT_NE(card.find("X-CUSTOM:kept"), std::string::npos) << card;
    EXPECT_NE(card.find("ADR;TYPE=HOME:;;1 High St;Town;;;"), std::string::npos) << card;
    // The changed line must be turned back into the ADR it came from. The old street has to be
    // gone, and the word "address" must not occur in the card, which shows that the labelled lines
    // were not also written out as a note.
    EXPECT_EQ(card.find("2 Mill Lane"), std::string::npos) << "the old work address went: " << card;
    EXPECT_NE(card.find("ADR;TYPE=WORK:;;3 New Rd;City;;;"), std::string::npos) << card;
    EXPECT_EQ(card.find("address"), std::string::npos) << "said once, by the ADR: " << card;
    EXPECT_NE(card.find("TEL;TYPE=CELL:2"), std::string::npos) << card;
}

// A phone's card: three mobiles, a photo, an address, a birthday, an
// organisation and a folded note. A book edit of its home phone changes that
// line alone, and REV.
TEST(Sync, ABookEditOfOneFieldChangesOneLineOfTheCard)
{
    // The card is kept in two halves so that the home phone ends the first. The second half holds
    // what a careless rewrite would disturb: a grouped item1 line with its label, a folded note,
    // several mobiles and a photo.
    const std::string before = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:eve-1\r\nFN:Eve Stone\r\nN:Stone;Eve;;;\r\n"
                               "TEL;TYPE=HOME:01632 960010\r\n";
    const std::string after = "TEL;TYPE=CELL:07700 900011\r\nitem1.TEL;TYPE=CELL:07700 900012\r\n"
                              "item1.X-ABLABEL:Second\r\nTEL;TYPE=CELL,VOICE:07700 900013\r\n"
                              "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\n"
                              "ADR;TYPE=HOME:;;1 High St;Town;;AB1 2CD;UK\r\nBDAY:1980-02-29\r\n"
                              "ORG:Acme;Sales\r\nNOTE:A long note that a phone folds at seventy-five chara\r\n"
                              " cters\\, with a comma\r\nREV:20260101T000000Z\r\nEND:VCARD\r\n";
    World w;
    // A fixed stamp for rewritten cards, so that the expected card can be compared byte for byte
    // and does not depend on the clock.
    w.options.rev = "20261231T120000Z";
    w.folder["eve.vcf"] = before + after;
    w.sync();
    ASSERT_EQ(w.book.size(), 1U);
    Entry& eve = w.book[0];
    ASSERT_EQ(eve.fields[HomePhone], "01632 960010");
    eve.fields[HomePhone] = "01632 960099";
    const SyncPlan plan = w.sync();
    EXPECT_EQ(plan.counts.toFolderChanged, 1U);
    std::string expected = before + after;
    // The 26 is the length of the replaced line without its line end: 14 characters of
    // "TEL;TYPE=HOME:" and 12 of the number. The 20 for REV is 4 and 16 in the same way. Both must
    // be changed along with the texts.
    expected.replace(expected.find("TEL;TYPE=HOME:01632 960010"), 26, "TEL;TYPE=HOME:01632 960099");
    expected.replace(expected.find("REV:20260101T000000Z"), 20, "REV:20261231T120000Z");
    // Comparing the whole card also proves the order of its lines, the fold in the note and the
    // grouped lines, which a search for single lines would miss.
    EXPECT_EQ(w.folder.at("eve.vcf"), expected);
    EXPECT_TRUE(w.sync().changes.empty());
}

// Two ways of writing one number, and two letter cases of one name, are one
// person on a first sync: one entry, one card.
TEST(Sync, AFirstSyncKnowsOnePersonWrittenTwoWays)
{
    World w;
    // The region is what makes 07700 900004 and +44 7700 900004 equal: the national form's leading
    // 0 stands where the international form has +44. Without such rules the numbers would be
    // compared in other ways, and the two Gils could count as a clash.
    w.options.rules = contact_rules("GB", "the address book");
    w.book = {entry({"Gil Brown", "", "07700 900004"}), entry({"Hal  Moss", "020 7946 0002"})};
    w.folder["gil.vcf"] = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:gil\r\nFN:gil brown\r\n"
                          "TEL;TYPE=CELL:+44 7700 900004\r\nEND:VCARD\r\n";
    w.folder["hal.vcf"] = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:hal\r\nFN:Hal Moss\r\n"
                          "TEL;TYPE=HOME:+442079460002\r\nEMAIL:hal@example.org\r\nEND:VCARD\r\n";
    const SyncPlan plan = w.sync();
    EXPECT_EQ(w.book.size(), 2U);
    EXPECT_EQ(w.folder.size(), 2U);
    EXPECT_EQ(plan.counts.toFolderAdded, 0U);
    EXPECT_EQ(plan.counts.toBookAdded, 0U);
    // The entries are still found under the book's own spelling, Hal's double space included.
    // Pairing two spellings does not rewrite the one in the book.
    ASSERT_NE(w.find("Gil Brown"), nullptr);
    EXPECT_EQ(w.find("Gil Brown")->fields[Notes], kNoneEntered) << "nothing clashed";
    ASSERT_NE(w.find("Hal  Moss"), nullptr);
    EXPECT_EQ(w.find("Hal  Moss")->fields[HomeEmail], "hal@example.org") << "the card's other value came in";
    EXPECT_TRUE(w.sync().changes.empty());
}

// A name match whose values clash stays two, and the summary names it.
TEST(Sync, ANameWhoseValuesClashIsNamedInTheSummary)
{
    World w;
    w.book = {entry({"Ivy", "01632 960001"})};
    w.folder["ivy.vcf"] = cardOf(entry({"Ivy", "01632 960002"}), "urn:uuid:ivy");
    const SyncPlan plan = w.sync();
    EXPECT_EQ(w.book.size(), 2U);
    EXPECT_EQ(plan.counts.apart, 1U);
    const bool named = std::any_of(plan.notices.begin(), plan.notices.end(), [](const std::string& n) {
        // A result of 0 means that the notice begins with these words, the contact's name first,
        // and not merely that they occur somewhere in it.
        return n.find("Ivy: in the book and in the folder (ivy.vcf) under one name with other values") == 0;
    });
    EXPECT_TRUE(named);
}

// A name the book holds only in a nearer form stays the card's own unless
// the user changes the name; a card the book cannot take is counted.
TEST(Sync, TheServersOwnTextStaysUnderANearerForm)
{
    // The name in UTF-8. The two accented letters have a place in Windows-1252 and the Greek
    // capital omega has none, so the same card is left out under the default options and stored as
    // "Omega" when replacement is asked for.
    const std::string zoe = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zoe\r\nFN:Zo\xC3\xAB \xC3\x9Cnal \xCE\xA9mega\r\n"
                            "TEL;TYPE=HOME:1\r\nEND:VCARD\r\n";
    {
        World w;
        w.folder["zoe.vcf"] = zoe;
        const SyncPlan plan = w.sync();
        EXPECT_TRUE(w.book.empty());
        EXPECT_EQ(plan.counts.leftOut, 1U) << "counted, never nothing to do";
        ASSERT_EQ(plan.notices.size(), 1U);
        EXPECT_EQ(plan.notices[0].rfind("zoe.vcf: ", 0), 0U) << plan.notices[0];
    }
    World w;
    w.options.import.unstorable = ImportOptions::Unstorable::Replace;
    w.folder["zoe.vcf"] = zoe;
    w.sync();
    ASSERT_EQ(w.book.size(), 1U);
    EXPECT_EQ(w.book[0].fields[Name], "Zo\xC3\xAB \xC3\x9Cnal Omega");
    // Only the phone is edited, so the name in the book still equals the one in the status. That
    // is how the run knows to leave the FN line with its omega, where writing the entry out afresh
    // would put "Omega" on the card.
    w.book[0].fields[HomePhone] = "2";
    w.sync();
    const std::string& card = w.folder.at("zoe.vcf");
    EXPECT_NE(card.find("FN:Zo\xC3\xAB \xC3\x9Cnal \xCE\xA9mega\r\n"), std::string::npos) << card;
    EXPECT_NE(card.find("TEL;TYPE=HOME:2\r\n"), std::string::npos) << card;
}

// A card the folder renamed, its bytes the same, is the same contact.
TEST(Sync, ACardRenamedInTheFolderIsTheSameContact)
{
    World w = inStep();
    const std::string file = w.fileOf("Ann Smith");
    w.folder["renamed.vcf"] = w.folder.at(file);
    w.folder.erase(file);
    const EntryTable book = w.book;
    const SyncPlan plan = w.sync();
    EXPECT_TRUE(plan.changes.empty());
    EXPECT_EQ(w.book, book);
    EXPECT_EQ(w.folder.size(), 2U);
    // Equal to a set of counts in which nothing happened: a new file name is neither a removal nor
    // an addition. Only the status has to follow, or the next run would look for the card under
    // its old name.
    EXPECT_EQ(plan.counts, SyncCounts{});
    const bool follows = std::any_of(w.status.begin(), w.status.end(),
                                     [](const SyncRecord& r) { return r.file == "renamed.vcf"; });
    EXPECT_TRUE(follows) << "the status follows the card to its new name";
    EXPECT_TRUE(w.sync().changes.empty());
}

// Identical entries match in linear time: a book of thousands of empty
// entries is legal.
TEST(Sync, ThousandsOfIdenticalEntriesSyncAtOnce)
{
    World w;
    // Nothing distinguishes these entries, so a matching that compares each with all the others
    // does the most work here. The three runs below cover a first sync, one more twin added to
    // 3274 known ones, and a run with nothing to do.
    for (int i = 0; i < 3274; ++i) w.book.push_back(entry({"x"}));
    const auto start = std::chrono::steady_clock::now();
    w.sync();
    w.book.push_back(entry({"x"}));
    w.sync();
    w.sync();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(w.folder.size(), 3275U);
    // Generous for a busy machine and a sanitizer build; the cubic matching
    // took minutes.
    EXPECT_LT(seconds, 30.0);
}

// Seeded random rounds: each side adds, edits and removes contacts between
// syncs. After each sync both sides hold the same contacts once each; a
// contact removed on one side and untouched on the other is gone; every
// value an edit wrote is in the book; a second sync changes nothing.
class SyncWalk : public ::testing::TestWithParam<unsigned> {};

// Every word of every field: the values ("v12") wherever they stand.
std::set<std::string> tokens(const EntryTable& book)
{
    std::set<std::string> out;
    for (const Entry& e : book)
        for (const std::string& f : e.fields) {
            std::string word;
            // The added space ends the last word of the field, which would otherwise never be
            // inserted. The cast matters as well: isalnum is undefined for negative values, which
            // the bytes of UTF-8 letters can be where char is signed.
            for (const char c : f + " ") {
                if (std::isalnum(static_cast<unsigned char>(c))) {
                    word += c;
                } else if (!word.empty()) {
                    out.insert(word);
                    word.clear();
                }
            }
        }
    return out;
}

TEST_P(SyncWalk, NoDuplicateNoResurrectionNoValueLost)
{
    // The engine's sequence is fixed by the C++ standard, and the test takes remainders of it and
    // not a library distribution, whose results may differ. A failing seed therefore makes the
    // same draws on another platform.
    std::mt19937 random(GetParam());
    World w;
    int made = 0, values = 0;
    // A value is never used twice, so a missing one proves a loss, and no other edit can hide it.
    // Names come from a single counter for both sides in the same way, so a name that appears
    // twice is a duplicate made by the sync.
    const auto fresh = [&] { return "v" + std::to_string(++values); };
    const auto names = [](const World& world) {
        std::multiset<std::string> out;
        for (const Entry& e : world.book) out.insert(e.fields[Name]);
        return out;
    };
    for (int round = 0; round < 40; ++round) {
        std::set<std::string> removedBook, removedFolder, editedBook, editedFolder;
        std::vector<std::string> written; // values the edits put in
        const int steps = static_cast<int>(random() % 5);
        for (int s = 0; s < steps; ++s) {
            const unsigned op = random() % 6;
            if (op == 0) {
                const std::string v = fresh();
                w.book.push_back(entry({"P" + std::to_string(++made), v}));
                written.push_back(v);
            } else if (op == 1) {
                const std::string v = fresh();
                const std::string name = "P" + std::to_string(++made);
                w.folder[name + ".vcf"] = cardOf(entry({name, "", v}), "urn:uuid:" + name);
                written.push_back(v);
            } else if (w.book.empty() || w.folder.empty()) {
                // The operations below pick an element by a remainder of the size, which would
                // divide by zero on an empty side. Additions are decided before this test, so an
                // empty world can fill up again.
                continue;
            } else if (op == 2) {
                Entry& e = w.book[random() % w.book.size()];
                // One edit for each contact and side in a round, so that a later edit does not
                // overwrite an earlier one. The other side's sets are not consulted: edits on both
                // sides, or an edit against a removal, are the situations the walk is after.
                if (editedBook.count(e.fields[Name]) || removedBook.count(e.fields[Name])) continue;
                // Gives 1 to 8, HomePhone to WorkEmail. The name is left out because the sets of
                // this round track contacts by it, and the notes because values that clashed are
                // kept there and an edit would wipe them.
                const std::size_t field = 1 + random() % 8;
                e.fields[field] = fresh();
                written.push_back(e.fields[field]);
                editedBook.insert(e.fields[Name]);
            } else if (op == 3) {
                auto it = std::next(w.folder.begin(), static_cast<long>(random() % w.folder.size()));
                const std::string name = card_property(it->second, "FN");
                if (editedFolder.count(name) || removedFolder.count(name)) continue;
                const std::string v = fresh();
                // The line is added, not replaced, so after several rounds a card can hold more
                // work fax numbers than the entry has fields for. That is why the check for lost
                // values looks at the words of all fields and not at WorkFax alone.
                it->second.insert(it->second.find("END:VCARD"), "TEL;TYPE=WORK,FAX:" + v + "\r\n");
                written.push_back(v);
                editedFolder.insert(name);
            } else if (op == 4) {
                const std::size_t i = random() % w.book.size();
                if (editedBook.count(w.book[i].fields[Name])) continue;
                removedBook.insert(w.book[i].fields[Name]);
                w.book.erase(w.book.begin() + static_cast<long>(i));
            } else {
                auto it = std::next(w.folder.begin(), static_cast<long>(random() % w.folder.size()));
                const std::string name = card_property(it->second, "FN");
                if (editedFolder.count(name)) continue;
                // The name is a copy taken from the card, so it outlives the erase below; the
                // iterator does not, and is not used again.
                removedFolder.insert(name);
                w.folder.erase(it);
            }
        }
        // What the edits wrote and their own side still holds must be in
        // the book after the run; what a side wrote and took back need not.
        std::set<std::string> lostBefore;
        {
            const std::set<std::string> inBookNow = tokens(w.book);
            std::string cards;
            for (const auto& [file, text] : w.folder) cards += text + "\n";
            // For example, an entry is added with v5 as its home phone and a later step of the
            // round sets that field to v6: v5 was gone before the sync and must not count against
            // it. The colon and the line end around the value keep v1 from being found inside v12.
            for (const std::string& v : written)
                if (!inBookNow.count(v) && cards.find(":" + v + "\r\n") == std::string::npos) lostBefore.insert(v);
        }
        w.sync();
        const auto inBook = names(w);
        std::multiset<std::string> inFolder;
        for (const auto& [file, text] : w.folder) inFolder.insert(card_property(text, "FN"));
        // Multisets keep repeats, so a contact held twice on one side and once on the other is
        // caught here. One doubled on both sides would pass, which is why the next check compares
        // the number of different names with the number of names.
        ASSERT_EQ(inBook, inFolder) << "round " << round;
        ASSERT_EQ(std::set<std::string>(inBook.begin(), inBook.end()).size(), inBook.size())
            << "no contact twice, round " << round;
        for (const std::string& gone : removedBook)
            if (!editedFolder.count(gone)) {
                EXPECT_EQ(inBook.count(gone), 0U) << gone << " came back, round " << round;
            }
        for (const std::string& gone : removedFolder)
            if (!editedBook.count(gone)) {
                EXPECT_EQ(inBook.count(gone), 0U) << gone << " came back, round " << round;
            }
        for (const std::string& v : written)
            if (!lostBefore.count(v) && !tokens(w.book).count(v)) ADD_FAILURE() << v << " lost, round " << round;
        const auto before = w.folder;
        const SyncPlan again = w.sync();
        ASSERT_TRUE(again.changes.empty()) << "round " << round;
        ASSERT_FALSE(again.bookChanged) << "round " << round;
        ASSERT_EQ(w.folder, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncWalk, ::testing::Values(1U, 2U, 3U, 5U, 8U, 13U, 21U, 34U),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

// A card another program changed while the run planned is not written
// over: the run leaves it, and the next takes both changes.
TEST(Sync, AChangeNotMadeIsLeftForTheNextRun)
{
    World w = inStep();
    w.book[0].fields[WorkPhone] = "020 7946 0001";
    std::vector<CardFile> cards;
    for (const auto& [file, text] : w.folder) cards.push_back({file, text});
    // The plan is made here without World::sync(), so that the test can stand between planning and
    // writing. There must be exactly one change, because status_after is given one result for it.
    const SyncPlan plan = plan_sync(w.book, cards, w.status, {});
    ASSERT_EQ(plan.changes.size(), 1U);
    w.book = plan.book.table();
    // The default result says that the change was not made. The new status must not record the
    // card as having the work phone: the next run would then take its absence on the card for a
    // removal in the folder and drop it from the book.
    w.status = status_after(plan, {ChangeMade{}}); // the card changed meanwhile
    w.editCard("Ann Smith", "07700 900001", "07700 900009");
    w.sync();
    EXPECT_EQ(w.book[0].fields[WorkPhone], "020 7946 0001");
    EXPECT_EQ(w.book[0].fields[Mobile], "07700 900009");
    const std::string& card = w.folder.at(w.fileOf("Ann Smith"));
    EXPECT_NE(card.find("020 7946 0001"), std::string::npos) << card;
    EXPECT_NE(card.find("07700 900009"), std::string::npos) << card;
}

// The status file keeps each card's digest, of any bytes, and each entry
// whole.
TEST(Sync, TheStatusReadsBackWhole)
{
    // The values are chosen to strain the text format: a card with a byte that is not UTF-8, which
    // only its digest has to represent, and a note with quotes, a backslash, a line break and a
    // control character, which have to be escaped. One record carries a book number of 3, to show
    // that it is kept too.
    SyncStatus s{"/home/ann/cards",
                 {SyncRecord{"urn:uuid:1", "1.vcf", card_digest("BEGIN:VCARD\r\nFN:Jos\xE9\r\nEND:VCARD\r\n"),
                             entry({"Jos\xC3\xA9", "", "", "", "", "", "", "", "", "\"quoted\"\\\n\x01"})},
                  SyncRecord{"u2", "2.vcf", card_digest("BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n"), entry({"Ann", "1"}), 3}},
                 "contacts"};
    s.records.push_back({"u3", "3.vcf", card_digest(""), entry({"", "(None Entered)x"}), 0});
    const SyncStatus back = read_status(status_text(s));
    EXPECT_EQ(back.folder, s.folder);
    EXPECT_EQ(back.records, s.records);
    EXPECT_EQ(back.records[0].entry.unpack().fields[Notes], "\"quoted\"\\\n\x01");
    EXPECT_EQ(back.records[1].book, 3U);
    EXPECT_EQ(back.vdirsyncerPair, "contacts");
    std::istringstream stream(status_text(s));
    EXPECT_EQ(read_status(stream), back) << "read as a stream";
    s.vdirsyncerPair.clear();
    EXPECT_EQ(status_text(s).find("vdirsyncer"), std::string::npos) << "a status of a run without a pair, as before";
    // This is well-formed JSON without the members of a status, and must be refused just as text
    // that is no JSON at all. Read as an empty status, it would turn the next run into a first
    // sync.
    EXPECT_THROW(read_status("{}"), ImportError);
    EXPECT_THROW(read_status("not json"), ImportError);
}

// A status the first version of the file wrote, with each card's bytes
// (as hex where they are not UTF-8), reads as the digests of those bytes.
TEST(Sync, AStatusOfTheFirstVersionIsRead)
{
    std::ifstream in(std::string(ZARNU_CONTACT_FIXTURES) + "/status_v1.qdl.sync", std::ios::binary);
    ASSERT_TRUE(in);
    const SyncStatus s = read_status(in);
    EXPECT_EQ(s.folder, "/home/ann/cards");
    EXPECT_EQ(s.vdirsyncerPair, "contacts");
    ASSERT_EQ(s.records.size(), 2U);
    EXPECT_EQ(s.records[0].uid, "urn:uuid:1");
    // The digest is taken over the card's own bytes, with the single byte E9 of Windows-1252,
    // while the entry below holds the same letter as two bytes of UTF-8. A digest of converted
    // text would differ, and the untouched card would look edited.
    EXPECT_EQ(s.records[0].card, card_digest("BEGIN:VCARD\r\nVERSION:2.1\r\nUID:urn:uuid:1\r\n"
                                             "FN;CHARSET=WINDOWS-1252:Jos\xE9\r\nTEL;CELL:07700 900001\r\n"
                                             "X-PHONE-ONLY:kept\r\nEND:VCARD\r\n"));
    EXPECT_EQ(s.records[0].entry.unpack(), entry({"Jos\xC3\xA9", "", "07700 900001"}));
    EXPECT_EQ(s.records[1].file, "2.vcf");
    EXPECT_EQ(s.records[1].card, card_digest("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u2\r\nFN:Ann Smith\r\n"
                                             "N:Smith;Ann;;;\r\nTEL;TYPE=HOME:01632 960001\r\nEND:VCARD\r\n"));
    EXPECT_EQ(s.records[1].entry.unpack(), entry({"Ann Smith", "01632 960001"}));
}

// A status is read no further than the most one holds: one larger is
// refused as too large, said apart from one that is no status.
TEST(Sync, AStatusPastItsLimitIsRefused)
{
    std::string text = "{\"zarnu-sync\":2,\"folder\":\"/f\",\"cards\":[";
    const std::string record = "{\"uid\":\"u\",\"file\":\"f.vcf\",\"digest\":[0,\"" + std::string(32, '0') +
                               "\"],\"entry\":[\"A\",null,null,null,null,null,null,null,null,null]},\n";
    while (text.size() <= kMaxStatusBytes) text += record;
    std::istringstream stream(text);
    EXPECT_THROW(read_status(stream), StatusTooLarge);
    EXPECT_THROW(read_status(text), StatusTooLarge);
    std::istringstream broken("{\"zarnu-sync\":2,\"folder\":");
    try {
        read_status(broken);
        ADD_FAILURE() << "a status cut short was read";
    } catch (const StatusTooLarge&) {
        ADD_FAILURE() << "a status cut short was called too large";
    } catch (const ImportError&) {
    }
}

} // namespace

// --- zarnu-book sync as a user runs it, with the phone-number rules.

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "core/field_file.hpp"
#include "platform/rtf_text_store.hpp"
#include "../support/temp_dir.hpp"

namespace {

// Each test gets a fresh folder, with the book in b.qdl and the cards under cards. The tests
// change the files between runs as other programs would, and look only at the files, the exit code
// and the error output.
class SyncCommand : public ::testing::Test {
protected:
    test::TempDir dir;

    struct Outcome {
        int code;
        std::string err;
    };
    // zarnu-book with `args`, in the test's folder.
    Outcome run(const std::string& args)
    {
        // The shell changes into the folder first, so arguments can use short relative names.
        // Input comes from /dev/null, so a question would meet the end of input and not hang the
        // test. The output files are overwritten by each run, so err belongs to the latest one.
        const std::string cmd = "cd '" + dir.path().string() + "' && '" + ZARNU_BOOK_EXE + "' " + args +
                                " </dev/null >stdout 2>stderr";
        const int status = std::system(cmd.c_str());
        // system() returns a wait status and not the exit code itself. A program ended by a signal
        // has no exit code and gives -1, which no expected code equals.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("stderr")};
    }
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(dir.file(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    // A book as the window program writes it.
    void writeBook(const EntryTable& entries) const
    {
        RtfTextStore store;
        const BookHeader h{"Friends", "Ann", "", "01/02/2026", "10:00:00"};
        ASSERT_TRUE(write_book_file(store, dir.file("b.qdl"), h, entries).ok());
    }
    EntryTable readBook() const
    {
        RtfTextStore store;
        const FieldFile f = read_field_file(store, dir.file("b.qdl"), Cipher::Shift);
        // Fields are parsed only if the file was read. Either failure gives an empty table and not
        // an error, so a test has to check the size before it indexes the result.
        const auto book = f.ok() ? parse_book_elements(f.fields) : std::nullopt;
        return book ? book->entries : EntryTable{};
    }
    std::vector<std::string> cards() const
    {
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(dir.file("cards")))
            names.push_back(f.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted to compare them
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Under the phone-number rules (--region GB) the phone's own form of a
// number on its card ("+44 7700 900123") and the book's ("07700 900123")
// are one number: each side keeps its own form, at the first sync, which
// takes them as one contact and gives the card the book's other values, and
// at a later one that writes another change of the book's to the card.
TEST_F(SyncCommand, ACardKeepsThePhonesOwnFormOfANumberUnderThePhoneRules)
{
    writeBook({entry({"Ann Smith", "01632 960001", "07700 900123"})});
    write("cards/ann.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
                           "TEL;TYPE=CELL:+44 7700 900123\r\nEND:VCARD\r\n");
    Outcome r = run("sync b.qdl cards --region GB");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cards(), std::vector<std::string>{"ann.vcf"}) << "one contact";
    std::string card = slurp("cards/ann.vcf");
    EXPECT_NE(card.find("TEL;TYPE=CELL:+44 7700 900123\r\n"), std::string::npos) << card;
    // The national form is searched for with its leading 0. The phone's own form has a space
    // before 7700, so it does not match, and a hit would mean that the card's number was rewritten
    // or given a second time.
    EXPECT_EQ(card.find("07700 900123"), std::string::npos) << card;
    EXPECT_NE(card.find(":01632 960001\r\n"), std::string::npos) << "the book's home phone:\n" << card;
    ASSERT_EQ(readBook().size(), 1U);
    EXPECT_EQ(readBook()[0].fields[Mobile], "07700 900123");

    // The later sync is prompted by a change to another field. Writing the home phone into the
    // card is the moment when the mobile could be written along with it in the book's form, so
    // both forms are checked again afterwards.
    EntryTable book = readBook();
    book[0].fields[HomePhone] = "01632 960002";
    writeBook(book);
    r = run("sync b.qdl cards --region GB");
    ASSERT_EQ(r.code, 0) << r.err;
    card = slurp("cards/ann.vcf");
    EXPECT_NE(card.find(":01632 960002\r\n"), std::string::npos) << card;
    EXPECT_EQ(card.find("960001"), std::string::npos) << card;
    EXPECT_NE(card.find("TEL;TYPE=CELL:+44 7700 900123\r\n"), std::string::npos) << card;
    EXPECT_EQ(card.find("07700 900123"), std::string::npos) << card;
    EXPECT_EQ(readBook()[0].fields[Mobile], "07700 900123");
}

} // namespace
