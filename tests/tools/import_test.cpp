// The import of contact files, on small fixtures of each kind that real
// address books write.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/book.hpp"
#include "contacts/export.hpp"
#include "contacts/import.hpp"

using namespace zarnu;
using namespace zarnu::contacts;

namespace {

// Positions in Entry::fields, in the order a book lays out its fields, so Name is 0, HomePhone 1
// and Notes 9. The enum is unscoped on purpose of use: its values turn into the int of a Case's
// expected pairs and into a plain array index without a cast. The lists given to entry() below
// follow the same order, so a value moved here changes what those lists mean.
enum F { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };

// A file's contacts read and laid out in entries, as zarnu-book imports them.
ImportReport run(const std::string& bytes, ImportOptions options = {})
{
    // The same options go to both steps, the reading and the laying out, so a test sets them in
    // one place. An ImportError from either step passes straight to the caller, which the
    // EXPECT_THROW checks rely on.
    return to_entries(read_contacts(bytes, options), options);
}

// Lets a fixture be typed with "\n" and still have the file's CR LF. It looks at "\n" alone, so
// text that already has "\r\n" would come out as "\r\r\n"; pass it plain "\n" text. An escaped
// "\\n" inside a note is a backslash and a letter, and stays as it is.
std::string crlf(std::string s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

// One card or row and what each of its fields must hold afterwards.
struct Case {
    const char* name;
    std::string input;
    std::vector<std::pair<int, std::string>> expected; // field, text (of the first entry)
    // The number of entries the whole input must give. The cases below leave it at one, so a card
    // or row wrongly taken as a contact of its own fails the test even when the first entry is
    // right.
    std::size_t entries = 1;
};

// GoogleTest finds this by the type of its argument when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Carries no state: each Case brings its input and what is expected, and the vCard and CSV suites
// below share the one test body.
class Reads : public ::testing::TestWithParam<Case> {};

TEST_P(Reads, EveryValueReachesItsField)
{
    const ImportReport r = run(GetParam().input);
    // ASSERT, not EXPECT: the loop below reads entries[0], which would be out of range if nothing
    // had been read.
    ASSERT_EQ(r.entries.size(), GetParam().entries);
    for (const auto& [field, text] : GetParam().expected)
        EXPECT_EQ(r.entries[0].fields[static_cast<std::size_t>(field)], text) << "field " << field;
    // Under the default options a value the book cannot hold is listed here, so an empty list
    // shows that the whole input could be stored.
    EXPECT_TRUE(r.unstorable.empty());
}

// The card that the line-end and encoding cases are made from, which all expect kCard21Fields. It
// has to go through crlf first, because with_line_ends swaps "\r\n" pairs and would find none in
// plain "\n" text.
const std::string kCard21 = crlf("BEGIN:VCARD\nVERSION:2.1\nN:Smith;Ann\nTEL;HOME;VOICE:111\nTEL;WORK;FAX:222\n"
                                 "TEL;CELL:333\nEMAIL;INTERNET:ann@example.org\nEND:VCARD\n");

// Swaps each "\r\n" for the given end and copies the rest. With "\r\r\n" as the end, "A\r\nB"
// becomes "A\r\r\nB". A lone "\r" or "\n" in the input is kept, since the pair is what is matched.
std::string with_line_ends(const std::string& text, const std::string& end)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // At the last character compare takes the one that is left, finds it unequal to the pair
        // and does not run past the end.
        if (text.compare(i, 2, "\r\n") == 0) {
            out += end;
            // Steps over the "\n" of the pair just replaced; otherwise it would be copied after
            // the new end.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Widens ASCII to UTF-16 behind a byte-order mark: "A" becomes 00 41 in big-endian order and 41 00
// in little-endian. Each input byte becomes one unit, so UTF-8 text beyond ASCII would come out as
// several wrong letters. The mark is two bytes long, which is why the case without one cuts it off
// with substr(2).
std::string utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        // Appended as a single char, because a C string holding NUL would add nothing.
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

// What kCard21 must give whatever its line ends or encoding. "Smith;Ann" is family name then given
// name and is turned round to "Ann Smith"; the e-mail, which says neither home nor work, goes to
// the home field.
const std::vector<std::pair<int, std::string>> kCard21Fields = {
    {Name, "Ann Smith"}, {HomePhone, "111"}, {WorkFax, "222"}, {Mobile, "333"}, {HomeEmail, "ann@example.org"}};

INSTANTIATE_TEST_SUITE_P(Vcard, Reads, ::testing::Values(
    Case{"v21_bare_types", kCard21, kCard21Fields},
    Case{"v21_quoted_printable_soft_breaks",
         crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Zo=C3=AB;Ann\n"
              "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0A=\nline two, =\nstill two\nEND:VCARD\n"),
         {{Name, "Ann Zo\xC3\xAB"}, {Notes, "line one\r\nline two, still two"}}},
    Case{"v21_latin1_quoted_printable",
         crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Jos=E9\nEND:VCARD\n"),
         {{Name, "Jos\xC3\xA9"}}},
    Case{"v21_windows1252_bytes", crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=WINDOWS-1252:Caf\xE9 \x80\nEND:VCARD\n"),
         {{Name, "Caf\xC3\xA9 \xE2\x82\xAC"}}},
    Case{"v21_base64_photo_is_skipped",
         crlf("BEGIN:VCARD\nVERSION:2.1\nFN:Bo\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n /9j/4AAQSkZJRg\n AAQABAAD\n\n"
              "TEL;WORK:444\nEND:VCARD\n"),
         {{Name, "Bo"}, {WorkPhone, "444"}, {Notes, kNoneEntered}}},
    Case{"lf", with_line_ends(kCard21, "\n"), kCard21Fields},
    Case{"cr", with_line_ends(kCard21, "\r"), kCard21Fields},
    Case{"cr_cr_lf", with_line_ends(kCard21, "\r\r\n"), kCard21Fields},
    Case{"utf8_bom", "\xEF\xBB\xBF" + kCard21, kCard21Fields},
    Case{"utf16le_bom", utf16(kCard21, false), kCard21Fields},
    Case{"utf16be_bom", utf16(kCard21, true), kCard21Fields},
    Case{"utf16be_without_bom", utf16(kCard21, true).substr(2), kCard21Fields},
    Case{"lower_case_begin", crlf("begin:vcard\nversion:3.0\nfn:Low\ntel;type=cell:5\nend:vcard\n"),
         {{Name, "Low"}, {Mobile, "5"}}},
    Case{"nested_agent_card_is_skipped",
         crlf("BEGIN:VCARD\nVERSION:2.1\nN:Boss\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Agent\nTEL:999\nEND:VCARD\n"
              "TEL;HOME:1\nEND:VCARD\n"),
         {{Name, "Boss"}, {HomePhone, "1"}, {Other, kNoneEntered}}},
    Case{"v30_escapes_folding_and_uris",
         crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Doe\\, Jane\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-555\n"
              "item1.EMAIL;type=INTERNET;type=pref:j@example.org\nNOTE:a\\nb\\, c\n  folded\nEND:VCARD\n"),
         {{Name, "Doe, Jane"}, {WorkPhone, "+1-555"}, {HomeEmail, "j@example.org"}, {Notes, "a\r\nb, c folded"}}},
    Case{"v21_backslashes_stay", crlf("BEGIN:VCARD\nVERSION:2.1\nFN:A;B\\C\nEND:VCARD\n"), {{Name, "A;B\\C"}}},
    Case{"v30_escaped_quotes", crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Q\nNOTE:say \\\"hi\\\"\nEND:VCARD\n"),
         {{Name, "Q"}, {Notes, "say \"hi\""}}},
    Case{"v21_escaped_quotes_stay", crlf("BEGIN:VCARD\nVERSION:2.1\nFN:Q\nNOTE:say \\\"hi\nEND:VCARD\n"),
         {{Name, "Q"}, {Notes, "say \\\"hi"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Csv, Reads, ::testing::Values(
    Case{"own_columns",
         "Name,Home Phone,Mobile Phone,Work Phone,Other,Home Fax,Work Fax,Home E-Mail,Work E-Mail,Notes\r\n"
         "Ann, 1 ,2,3,4,5,6,a@x,b@x,\"n, \"\"q\"\"\"\r\n",
         {{Name, "Ann"}, {HomePhone, " 1 "}, {Other, "4"}, {WorkEmail, "b@x"}, {Notes, "n, \"q\""}}},
    Case{"google_pairs",
         "Name,Given Name,Family Name,Notes,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,"
         "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Phone 3 - Type,Phone 3 - Value\r\n"
         ",Ann,Smith,hi,* Home,h@x ::: h2@x,Work,w@x,Mobile,07,Work Fax,09,Home,01\r\n",
         {{Name, "Ann Smith"}, {HomeEmail, "h@x"}, {WorkEmail, "w@x"}, {Other, "h2@x"}, {Mobile, "07"},
          {WorkFax, "09"}, {HomePhone, "01"}, {Notes, "hi"}}},
    Case{"outlook_columns",
         "First Name,Middle Name,Last Name,Home Phone,Home Phone 2,Mobile Phone,Business Phone,Business Fax,"
         "E-mail Address,E-mail 2 Address,E-mail 3 Address,Notes\r\n"
         "Ann,B.,Smith,1,2,3,4,5,a@x,b@x,c@x,n\r\n",
         {{Name, "Ann B. Smith"}, {HomePhone, "1"}, {Other, "2"}, {Mobile, "3"}, {WorkPhone, "4"}, {WorkFax, "5"},
          {HomeEmail, "a@x"}, {WorkEmail, "b@x"}, {Notes, "n\r\nAlso: E-mail 3 Address c@x"}}},
    Case{"thunderbird_columns",
         "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Work Phone,Home Phone,"
         "Fax Number,Pager Number,Mobile Number,Notes\r\n"
         ",,Jane Doe,,j@x,k@x,1,2,3,4,5,n\r\n",
         {{Name, "Jane Doe"}, {HomeEmail, "j@x"}, {WorkEmail, "k@x"}, {WorkPhone, "1"}, {HomePhone, "2"},
          {HomeFax, "3"}, {Other, "4"}, {Mobile, "5"}}},
    Case{"semicolons", "Display Name;First Name;Last Name;Primary Email\r\nJohn Doe;John;Doe;john@x\r\n",
         {{Name, "John Doe"}, {HomeEmail, "john@x"}}},
    Case{"tabs", "Name\tMobile Phone\nTab Person\t0700\n", {{Name, "Tab Person"}, {Mobile, "0700"}}},
    Case{"utf8_bom", "\xEF\xBB\xBFName,Notes\r\nZo\xC3\xAB,x\r\n", {{Name, "Zo\xC3\xAB"}}},
    Case{"windows1252_when_not_utf8", "Name,Notes\r\nZo\xEB,caf\xE9\r\n", {{Name, "Zo\xC3\xAB"}, {Notes, "caf\xC3\xA9"}}},
    Case{"a_note_that_mentions_begin_vcard", "Name,Notes\r\nAnn,\"BEGIN:VCARD is how cards start\"\r\n",
         {{Name, "Ann"}, {Notes, "BEGIN:VCARD is how cards start"}}},
    // As the vCard reader takes "FN:Ann Smith ".
    Case{"blanks_around_a_name", "Name,Home Phone\r\nAnn Smith ,1\r\n", {{Name, "Ann Smith"}}},
    Case{"blanks_around_name_parts", "First Name,Last Name\r\n Ann , Smith\t\r\n", {{Name, "Ann Smith"}}},
    Case{"own_other_email_column",
         "Name,Home E-Mail,Work E-Mail,Other,Other E-Mail\r\nCy,a@x,b@x,,c@x\r\n",
         {{Name, "Cy"}, {HomeEmail, "a@x"}, {WorkEmail, "b@x"}, {Other, "c@x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Import, FormatAndEncodingCanBeSaid)
{
    const std::string csv = "BEGIN:VCARD\r\nAnn\r\n"; // a CSV whose header is "BEGIN:VCARD"
    ImportOptions o;
    // With the format said, the first line is taken as a header row although it looks like the
    // start of a card. It names no known column, so the import throws.
    o.format = ImportOptions::Format::Csv;
    EXPECT_THROW(run(csv, o), ImportError) << "read as CSV: no known column";
    o.format = ImportOptions::Format::Auto;
    o.encoding = ImportOptions::Encoding::Windows1252;
    // The two UTF-8 bytes of "ë", C3 AB, are read as two Windows-1252 characters, "Ã" and "«", and
    // stored as C3 83 and C2 AB. The named encoding thus wins over text that is valid UTF-8.
    EXPECT_EQ(run("Name\r\nZo\xC3\xAB\r\n", o).entries[0].fields[Name], "Zo\xC3\x83\xC2\xAB") << "taken as Windows-1252";
}

// Follows values as the fields fill up. The first home phone takes its own field, the second goes
// to Other, and the third finds both filled and goes to the notes. The second e-mail takes the
// free work field, and the third goes to the notes too.
TEST(Import, ValuesWithoutAFreeFieldMoveToOtherThenTheNotes)
{
    const ImportReport r = run(crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=HOME:1\nTEL;TYPE=HOME:2\n"
                                    "TEL;TYPE=HOME:3\nEMAIL:a@x\nEMAIL:b@x\nEMAIL:c@x\nNOTE:own\nEND:VCARD\n"));
    ASSERT_EQ(r.entries.size(), 1u);
    const Entry& e = r.entries[0];
    EXPECT_EQ(e.fields[HomePhone], "1");
    EXPECT_EQ(e.fields[Other], "2");
    EXPECT_EQ(e.fields[HomeEmail], "a@x");
    EXPECT_EQ(e.fields[WorkEmail], "b@x");
    EXPECT_EQ(e.fields[Notes], "own\r\nAlso: home phone 3; e-mail c@x");
    // The three are 2, which went to Other, and 3 and c@x, which went to the notes. The e-mail in
    // the work field is not among them.
    EXPECT_EQ(r.valuesMoved, 3u);
    // One notice tells of the card's moves together, and names the card by its place and its
    // contact.
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_NE(r.notices[0].find("card 1 (Ann)"), std::string::npos) << r.notices[0];
}

// Each row has less to take a name from than the one before: a nickname, then a company, then an
// e-mail address, then a phone alone. The last still becomes an entry, with an empty name rather
// than the text for a field left unfilled.
TEST(Import, NamesComeFromWhateverTheContactHas)
{
    const ImportReport r =
        run("Nickname,Company,E-mail Address,Home Phone\r\nBuddy,,,1\r\n,Acme Ltd,,2\r\n,,only@x,3\r\n,,,4\r\n");
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[0].fields[Name], "Buddy");
    EXPECT_EQ(r.entries[1].fields[Name], "Acme Ltd");
    EXPECT_EQ(r.entries[2].fields[Name], "only@x");
    EXPECT_EQ(r.entries[3].fields[Name], "");
    EXPECT_EQ(r.notices.size(), 4u) << "every name from elsewhere, and the missing one, is reported";
    // The fourth contact is row 5, because the header is counted as row 1, as a spreadsheet would
    // show it.
    EXPECT_NE(r.notices.back().find("row 5"), std::string::npos);
}

// Three rows that each have one field a book cannot hold. Ann's note has a Cyrillic letter and
// "~", which separates the fields of a book's text; the second contact's name is a Chinese
// character; the third's ends in "ā", which Windows-1252 lacks. The three tests below put the same
// text through the three ways of treating it.
const std::string kUnstorable = "Name,Home Phone,Notes\r\nAnn,1,\xD0\x96uk and ~\r\n\xE5\xAE\x89,2,\r\nBo\xC4\x81,3,ok\r\n";

TEST(Import, UnstorableCharactersAreAllListedAndNothingIsWritten)
{
    const ImportReport r = run(kUnstorable);
    // Counted by field, not by character: Ann's note has two characters that cannot be stored and
    // gives one line.
    ASSERT_EQ(r.unstorable.size(), 3u) << "every offending field, not only the first";
    EXPECT_NE(r.unstorable[0].find("row 2 (Ann): Misc / Notes"), std::string::npos) << r.unstorable[0];
    EXPECT_NE(r.unstorable[1].find("row 3"), std::string::npos);
    EXPECT_NE(r.unstorable[2].find("row 4"), std::string::npos);
}

// A bad value is dropped by itself where the entry can do without it, but a bad name takes the
// card with it. So Ann stays without her note and the other two go.
TEST(Import, SkipLeavesOutWhatCannotBeStored)
{
    ImportOptions o;
    o.unstorable = ImportOptions::Unstorable::Skip;
    const ImportReport r = run(kUnstorable, o);
    EXPECT_TRUE(r.unstorable.empty());
    ASSERT_EQ(r.entries.size(), 1u) << "a card whose name cannot be stored is skipped whole";
    EXPECT_EQ(r.entries[0].fields[Notes], kNoneEntered) << "Ann's note is left out";
    // Whole cards are counted here. Ann's dropped note is not among the two, but it does have one
    // of the three notices.
    EXPECT_EQ(r.skipped, 2u);
    EXPECT_EQ(r.notices.size(), 3u);
}

TEST(Import, ReplaceWritesTheNearestForm)
{
    ImportOptions o;
    o.unstorable = ImportOptions::Unstorable::Replace;
    const ImportReport r = run(kUnstorable, o);
    ASSERT_EQ(r.entries.size(), 3u);
    // Looks at each field of each entry, so a replacement that was itself unstorable would be
    // caught, whatever the exact text chosen for it.
    for (const Entry& e : r.entries)
        for (const auto& f : e.fields) EXPECT_TRUE(is_storable_field(f)) << f;
    EXPECT_NE(r.entries[0].fields[Notes].find("uk and -"), std::string::npos) << "the separator becomes a dash";
    EXPECT_EQ(r.entries[1].fields[Name], "an") << "in Latin letters";
    EXPECT_EQ(r.notices.size(), 3u) << "each change is listed";
}

// Ten rows against a limit of five must throw. Cutting the list down to the first five would lose
// contacts without a word.
TEST(Import, StopsAtWhatABookHolds)
{
    std::string csv = "Name\r\n";
    for (int i = 0; i < 10; ++i) csv += "x\r\n";
    ImportOptions o;
    o.maxEntries = 5;
    EXPECT_THROW(run(csv, o), ImportError);
}

// Builds an entry from its leading fields, in the order of the enum above. Empty texts and fields
// past the end of the list get kNoneEntered, so entry({"Ann", "1"}) has a name and a home phone
// and nothing else. Texts beyond kEntryFields are ignored.
Entry entry(std::vector<std::string> f)
{
    Entry e;
    for (std::size_t k = 0; k < kEntryFields; ++k) e.fields[k] = k < f.size() && !f[k].empty() ? f[k] : kNoneEntered;
    return e;
}

// A contact of a name the book has is that entry when its values are all
// there or fill the entry's free fields; a value that says otherwise in a
// field the entry has filled is a different contact, added beside.
struct MergeCase {
    const char* name;
    EntryTable book;
    Entry incoming;
    // How the one incoming contact is counted. Each case below has 1 in one of the three and 0 in
    // the others, as a contact is a duplicate, or merged, or added.
    std::size_t duplicates, merged, added;
    EntryTable after;
    // The whole text of the first notice, or empty when the merge must say nothing.
    std::string says;
};

// Like Reads, holds nothing of its own; the book, the contact and the result come from the
// MergeCase.
class MergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCases, FitsOrIsAddedBeside)
{
    const MergeCase& c = GetParam();
    // A copy, because merge_into changes the book it is given and the parameter is const.
    EntryTable book = c.book;
    const MergeReport r = merge_into(book, {c.incoming});
    EXPECT_EQ(r.duplicates, c.duplicates);
    EXPECT_EQ(r.merged, c.merged);
    EXPECT_EQ(r.added, c.added);
    // Compares the whole table in order, so it also shows that the other entries are untouched and
    // that an added contact goes to the end.
    EXPECT_EQ(book, c.after);
    // front() on an empty vector is undefined, so a merge without notices is turned into an empty
    // text before the comparison.
    const std::string said = r.notices.empty() ? std::string() : r.notices.front();
    EXPECT_EQ(said, c.says);
}

// Has a home phone, a mobile and a home e-mail, which leaves the work fields free for a merge to
// fill and the home phone filled for a clash.
const Entry kBob = entry({"Bob Smith", "555-0101", "07700", "", "", "", "", "bob@x"});

INSTANTIATE_TEST_SUITE_P(Merge, MergeCases, ::testing::Values(
    MergeCase{"the_same", {kBob}, kBob, 1, 0, 0, {kBob}, "Bob Smith: already in the book, not added again"},
    MergeCase{"fewer_values", {kBob}, entry({"Bob Smith", "555-0101"}), 1, 0, 0, {kBob},
              "Bob Smith: already in the book, not added again"},
    MergeCase{"a_value_in_another_field", {kBob}, entry({"Bob Smith", "", "", "555-0101"}), 1, 0, 0, {kBob},
              "Bob Smith: already in the book, not added again"},
    MergeCase{"filling_free_fields", {kBob}, entry({"Bob Smith", "555-0101", "", "020 7946", "", "", "", "", "b@w"}), 0,
              1, 0, {entry({"Bob Smith", "555-0101", "07700", "020 7946", "", "", "", "bob@x", "b@w"})},
              "Bob Smith: merged into the entry already there: 020 7946, b@w"},
    MergeCase{"a_number_moved_and_a_new_one", {entry({"Ann", "1"})}, entry({"Ann", "2", "1"}), 0, 1, 0,
              {entry({"Ann", "1", "", "", "", "", "", "", "", "From another program: Home Phone 2"})},
              "Ann: merged into the entry already there: in the notes: Home Phone 2"},
    MergeCase{"a_clash", {kBob}, entry({"Bob Smith", "555-0199"}), 0, 0, 1, {kBob, entry({"Bob Smith", "555-0199"})},
              "Bob Smith: added beside the entry of that name, whose values differ: Home Phone 555-0199 (the entry "
              "has 555-0101)"},
    MergeCase{"the_second_of_that_name", {entry({"Cy", "1"}), entry({"Cy", "2"})}, entry({"Cy", "2", "3"}), 0, 1, 0,
              {entry({"Cy", "1"}), entry({"Cy", "2", "3"})}, "Cy: merged into the entry already there: 3"},
    MergeCase{"another_name", {kBob}, entry({"Di", "555-0101"}), 0, 0, 1, {kBob, entry({"Di", "555-0101"})}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The UIDs must be the same on each export, so that a program importing the cards again can know
// them. They cannot come from an entry's text alone, though: the two equal Bob Jones entries still
// need two.
TEST(Export, UidsAreStableAndNamesSplitAtTheComma)
{
    const EntryTable entries = {entry({"Smith, Ann", "1"}), entry({"Bob Jones"}), entry({"Bob Jones"})};
    const auto uids = vcard_uids(entries);
    EXPECT_EQ(uids, vcard_uids(entries));
    EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), 3u) << "equal entries get their own";
    const std::string cards = to_vcard(entries);
    EXPECT_NE(cards.find("UID:urn:uuid:" + uids[0] + "\r\n"), std::string::npos);
    // With a comma the part before it is the family name. Without one, as in "Bob Jones" below,
    // the last word is.
    EXPECT_NE(cards.find("N:Smith;Ann;;;\r\n"), std::string::npos);
    EXPECT_NE(cards.find("N:Jones;Bob;;;\r\n"), std::string::npos);
    // A single word fills the first part and leaves the second empty.
    EXPECT_EQ(vcard_name_parts("Cher"), (std::pair<std::string, std::string>{"Cher", ""}));
}

// The exports read back through the import without loss.
TEST(Export, VcardReadsBackThroughTheImport)
{
    // Each field has a text of its own, so two swapped fields would show. The note has a semicolon
    // and a comma, which separate values in vCard, and the comma separates cells in CSV, so both
    // exports must protect them.
    const EntryTable entries = {entry({"Smith, Ann", "1", "2", "3", "4", "5", "6", "a@x", "b@x", "note; with, marks"})};
    // No format is given, so this also checks that the import recognises the exported text by
    // itself, here and for the CSV below.
    const ImportReport r = run(to_vcard(entries));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0], entries[0]);
    const ImportReport c = run(to_csv(entries));
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0], entries[0]);
}

// A damaged vCard file is read as far as it goes, and the damage is named:
// a card the file ends inside, a card whose END was lost before the next
// BEGIN. A card inside a card after its AGENT line is still a nested card.
TEST(Import, DamagedCardsAreNamed)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> entries; // name:home phone
        std::string notice;               // "" when none is due
    };
    const Case cases[] = {
        {"cut after a line", crlf("BEGIN:VCARD\nFN:Ann\nTEL;TYPE=HOME:1\nEND:VCARD\nBEGIN:VCARD\nFN:Bob\nTEL;TYPE=HOME:2\n"),
         {"Ann:1", "Bob:2"}, "card 2 (Bob): the file ends before its END:VCARD"},
        // 2 may have been 20 or 2000: the line is left out, never shortened.
        {"cut inside a line", crlf("BEGIN:VCARD\nFN:Bob\nTEL;TYPE=HOME:2"), {"Bob:(None Entered)"},
         "card 1 (Bob): its last line (TEL) was cut short by the end of the file and left out"},
        {"cut inside a value", crlf("BEGIN:VCARD\nVERSION:2.1\nTEL;HOME:3\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3="),
         {":3"}, "card 1: its last line (FN) was cut short by the end of the file and left out"},
        {"cut on a soft line break", crlf("BEGIN:VCARD\nVERSION:2.1\nFN:Cy\nTEL;HOME:3\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\n"),
         {"Cy:3"}, "card 1 (Cy): its last line (NOTE) was cut short"},
        {"cut inside END", crlf("BEGIN:VCARD\nFN:Di\nTEL;TYPE=HOME:4\nEND:VC"), {"Di:4"},
         "card 1 (Di): the file ends before its END:VCARD"},
        // A card whose END was lost before the next BEGIN: both contacts
        // are read, and each gap named.
        {"a doubled BEGIN",
         crlf("BEGIN:VCARD\nFN:Ann\nTEL;TYPE=HOME:1\nBEGIN:VCARD\nFN:Bob\nTEL;TYPE=HOME:2\nEND:VCARD\n"),
         {"Bob:2", "Ann:1"}, "card 2 begins inside card 1 (Ann), before its END:VCARD"},
        // A writer that nests cards: each is a contact, the parent's lines
        // after them still its own.
        {"nested cards",
         crlf("BEGIN:VCARD\nVERSION:2.1\nN:Parent\nBEGIN:VCARD\nN:One\nEND:VCARD\nBEGIN:VCARD\nN:Two\nEND:VCARD\n"
              "TEL;HOME:1\nEND:VCARD\n"),
         {"One:(None Entered)", "Two:(None Entered)", "Parent:1"}, "card 3 begins inside card 1, before"},
        {"a whole file", crlf("BEGIN:VCARD\nFN:Ann\nTEL;TYPE=HOME:1\nEND:VCARD\n"), {"Ann:1"}, ""},
        {"an agent's card", crlf("BEGIN:VCARD\nVERSION:2.1\nN:Boss\nAGENT:\nBEGIN:VCARD\nN:Agent\nEND:VCARD\nTEL;HOME:1\nEND:VCARD\n"),
         {"Boss:1"}, ""},
    };
    for (const Case& c : cases) {
        ImportOptions options;
        options.format = ImportOptions::Format::Vcard;
        const ImportReport r = run(c.text, options);
        std::vector<std::string> got;
        for (const Entry& e : r.entries) got.push_back(e.fields[Name] + ":" + e.fields[HomePhone]);
        if (!c.entries.empty()) {
            EXPECT_EQ(got, c.entries) << c.name;
        }
        const bool said = std::any_of(r.notices.begin(), r.notices.end(), [&](const std::string& n) {
            return n.find("END:VCARD") != std::string::npos;
        });
        if (c.notice.empty()) {
            EXPECT_FALSE(said) << c.name;
            continue;
        }
        const bool exact = std::any_of(r.notices.begin(), r.notices.end(),
                                       [&](const std::string& n) { return n.find(c.notice) != std::string::npos; });
        EXPECT_TRUE(exact) << c.name << ": " << ::testing::PrintToString(r.notices);
    }
}

// A character set this system does not know is said by its name, and its
// values read as the others, never said to be read as it.
TEST(Import, AnUnknownCharsetIsNamedNotClaimed)
{
    const ImportReport r = run("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=murks:Caf\xE9\r\nEND:VCARD\r\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[Name], "Caf\xC3\xA9");
    const std::string all = ::testing::PrintToString(r.notices);
    EXPECT_NE(all.find("CHARSET=murks is no character set this system knows"), std::string::npos) << all;
    EXPECT_EQ(all.find("read as murks"), std::string::npos) << all;
}

// Cards begun inside cards count against the limit before they end.
TEST(Import, NestedCardsCountAgainstTheLimit)
{
    ImportOptions options;
    options.maxEntries = 2;
    const std::string text = crlf("BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\nBEGIN:VCARD\nFN:C\n");
    EXPECT_THROW(run(text, options), ImportError);
    EXPECT_EQ(run(crlf("BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\n"), options).entries.size(), 2u);
}

// A third e-mail address, which the import keeps in Other, goes out as an
// e-mail address, never as a phone number, and comes back where it was.
TEST(Export, AThirdEmailAddressStaysAnEmailAddress)
{
    const ImportReport in = run("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL;TYPE=HOME:a@x.invalid\r\n"
                                "EMAIL;TYPE=WORK:b@x.invalid\r\nEMAIL:c@x.invalid\r\nEND:VCARD\r\n");
    ASSERT_EQ(in.entries.size(), 1u);
    ASSERT_EQ(in.entries[0].fields[4], "c@x.invalid");
    const std::string card = to_vcard(in.entries);
    EXPECT_NE(card.find("EMAIL;TYPE=INTERNET,OTHER;X-ZARNU-FIELD=OTHER:c@x.invalid\r\n"), std::string::npos) << card;
    EXPECT_EQ(card.find("TEL;TYPE=VOICE:c@x"), std::string::npos) << card;
    const ImportReport back = run(card);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0], in.entries[0]);
    // A number in Other is still a number.
    EXPECT_NE(to_vcard({entry({"Bob", "", "", "", "01632 960001"})}).find("TEL;TYPE=VOICE:01632 960001"),
              std::string::npos);
}

} // namespace

namespace {

// NUL bytes in a file are dropped with a word, never stored in a book.
TEST(Import, NulCharactersAreDroppedAndSaid)
{
    using namespace std::string_literals;
    // The s suffix builds the string by length; from a plain C string it would end at the first
    // NUL. The text is cut after "\0" because an octal escape takes up to three digits: "\0632"
    // would be the character \063, a "3", followed by "2".
    const std::string csv = "Name,Home Phone\r\nA\0nn,01\0"s + "632\r\n";
    const ImportReport r = run(csv);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[0], "Ann");
    EXPECT_EQ(r.entries[0].fields[1], "01632");
    const auto said = std::count_if(r.notices.begin(), r.notices.end(),
                                    [](const std::string& n) { return n.find("NUL character") != std::string::npos; });
    // One for the name and one for the phone: the notices are by field.
    EXPECT_EQ(said, 2);
}

} // namespace

namespace {

// True if a notice contains the text. As it looks for a part, a check need not repeat the whole
// sentence, and does not vouch for the rest of it.
bool said(const ImportReport& r, const std::string& text)
{
    return std::any_of(r.notices.begin(), r.notices.end(),
                       [&](const std::string& n) { return n.find(text) != std::string::npos; });
}

// Values with no field of their own land in the notes as labelled lines;
// what the book leaves out on purpose is counted by kind.
TEST(Import, ValuesWithNoFieldLandInTheNotesOrAreCounted)
{
    const std::string card = crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Ann Smith\nN:Smith;Ann;;;\nNOTE:own note\n"
                                  "ADR;TYPE=HOME:;;1 High St;Town;;AB1 2CD;UK\nORG:Acme;Sales\nTITLE:Engineer\n"
                                  "ROLE:Lead\nBDAY:1970-01-02\nANNIVERSARY:2000-03-04\nURL:https://example.org/\n"
                                  "NICKNAME:Annie,AS\nLABEL;TYPE=HOME:1 High St\\nTown\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\n"
                                  "UID:123\nREV:2020\nX-CUSTOM:thing\nEND:VCARD\n");
    const ImportReport r = run(card);
    ASSERT_EQ(r.entries.size(), 1u);
    // In one order whatever the card's: the name's, the work's, the
    // addresses, the dates, the web.
    EXPECT_EQ(r.entries[0].fields[Notes],
              "own note\r\nNickname: Annie, AS\r\nOrganisation: Acme, Sales\r\nTitle: Engineer\r\nRole: Lead\r\n"
              "Home address: 1 High St, Town, AB1 2CD, UK\r\nBirthday: 1970-01-02\r\nAnniversary: 2000-03-04\r\n"
              "Web page: https://example.org/");
    EXPECT_TRUE(said(r, "left out on purpose: 1 photos (PHOTO)"));
    EXPECT_TRUE(said(r, "left out on purpose: 2 bookkeeping properties (REV, UID)"));
    EXPECT_TRUE(said(r, "left out on purpose: 1 other properties (X-CUSTOM)"));
    EXPECT_TRUE(said(r, "address labels (the address is kept) (LABEL)"));

    const std::string csv = "First Name,Last Name,Display Name,Company,Job Title,Home Street,Home City,Birthday,"
                            "Web Page,Priority\r\nAnn,Smith,Boss,Acme,Engineer,1 High St,Town,1970-01-02,"
                            "https://example.org/,Normal\r\n";
    const ImportReport c = run(csv);
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].fields[Name], "Boss");
    EXPECT_EQ(c.entries[0].fields[Notes],
              "Also named: Ann Smith\r\nOrganisation: Acme\r\nTitle: Engineer\r\nHome address: 1 High St, Town\r\n"
              "Birthday: 1970-01-02\r\nWeb page: https://example.org/");
    EXPECT_TRUE(said(c, "1 values in columns with no place (Priority)"));
}

// Details go in only while the book has room; the rest are counted.
TEST(Import, DetailsStopAtTheBooksRoomAndAreCounted)
{
    std::string cards;
    for (int i = 0; i < 40; ++i)
        cards += crlf("BEGIN:VCARD\nVERSION:3.0\nFN:P" + std::to_string(i) + "\nTEL:1\nURL:https://example.org/" +
                      std::string(40, 'x') + "\nEND:VCARD\n");
    // Measures a report by the text of its entries plus one character for each. The limit below is
    // built from this measure and checked with it, so both sides must use the same one.
    auto size = [](const ImportReport& r) {
        std::size_t chars = 0;
        for (const Entry& e : r.entries) chars += entry_text(e).size() + 1;
        return chars;
    };
    ImportOptions options;
    // With no room the details stay out, which gives the size of the bare entries.
    options.room = 0;
    const std::size_t bare = size(run(cards, options));
    // The room is for the entries and their details together, so this leaves 1000 characters for
    // details. Forty web addresses of 60 characters are 2400, so some fit and some cannot.
    options.room = bare + 1000;
    const ImportReport r = run(cards, options);
    ASSERT_EQ(r.entries.size(), 40u);
    EXPECT_LE(size(r), bare + 1000);
    EXPECT_GT(r.detailsKept, 0u);
    // Each card has one detail, so kept and left out must add up to the forty cards; a detail lost
    // without being counted would show here.
    EXPECT_EQ(r.detailsKept + r.detailsLeftOut, 40u);
    EXPECT_TRUE(said(r, std::to_string(r.detailsLeftOut) + " detail(s) left out for want of room in the book: " +
                            std::to_string(r.detailsLeftOut) + " Web page"));
}

// A note's line breaks are the editor's CR LF, and come back the same
// through every format the book exports and reads.
TEST(Import, NotesComeBackByteForByteThroughEveryFormat)
{
    // The note has what the formats treat specially: line breaks, a blank line, a comma, a
    // backslash and a semicolon.
    const EntryTable entries = {
        entry({"Ann", "1", "", "", "", "", "", "", "", "line one\r\nline two\r\n\r\nafter a blank, with \\ and ;"})};
    // The first pair spells out its type because the loop's list takes its element type from it;
    // the second, in bare braces, gives nothing to deduce from.
    for (const auto& [format, text] : {std::pair<const char*, std::string>{"vCard", to_vcard(entries)},
                                       {"CSV", to_csv(entries)}}) {
        const ImportReport r = run(text);
        ASSERT_EQ(r.entries.size(), 1u) << format;
        EXPECT_EQ(r.entries[0].fields[Notes], entries[0].fields[Notes]) << format;
    }
    // Another writer's "\n" is the editor's break too.
    const ImportReport r = run(crlf("BEGIN:VCARD\nVERSION:3.0\nFN:A\nNOTE:one\\ntwo\nEND:VCARD\n"));
    EXPECT_EQ(r.entries[0].fields[Notes], "one\r\ntwo");
}

// vCard 2.1 writers that escape commas: "\," is a comma, and "\\" a
// backslash in such a value; a phone's bare backslashes stay as they are.
TEST(Import, Vcard21EscapedCommasAndBareBackslashes)
{
    const struct {
        const char* fn;
        const char* name;
    } cases[] = {
        {"Bruce Banner\\, PhD", "Bruce Banner, PhD"},
        {"Smith\\, Ann \\\\ Co", "Smith, Ann \\ Co"},
        {"A;B\\C\\;D:E\\\\", "A;B\\C\\;D:E\\\\"},
        {"C:\\\\path", "C:\\\\path"},
    };
    for (const auto& c : cases) {
        const ImportReport r = run(crlf(std::string("BEGIN:VCARD\nVERSION:2.1\nFN:") + c.fn + "\nEND:VCARD\n"));
        ASSERT_EQ(r.entries.size(), 1u) << c.fn;
        EXPECT_EQ(r.entries[0].fields[Name], c.name) << c.fn;
    }
}

// A vCard file whose first BEGIN:VCARD is lost is still read as vCard, with
// a word; errors speak of the format they are about.
TEST(Import, AVcardWithoutItsFirstBeginIsReadAsVcard)
{
    const std::string damaged = crlf("VERSION:3.0\nFN:Ann\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN:Bob\n"
                                     "TEL:2\nEND:VCARD\n");
    const ImportReport r = run(damaged);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].fields[Name], "Ann");
    // A phone with no type goes to Other. The first half also asks that the home field is not an
    // empty string: were it one, the result would be "" and differ from "2".
    EXPECT_EQ(r.entries[1].fields[HomePhone].empty() ? "" : r.entries[1].fields[Other], "2");
    EXPECT_TRUE(said(r, "does not start with BEGIN:VCARD"));
    // CSV that merely mentions a colon is still CSV.
    EXPECT_EQ(run("Name,Notes\r\nAnn,FN:x\r\n").entries.size(), 1u);
    // Caught by hand rather than with EXPECT_THROW, because the message is checked too.
    // ADD_FAILURE makes the test fail if nothing is thrown.
    try {
        ImportOptions vcard;
        vcard.format = ImportOptions::Format::Vcard;
        run("Name,Home Phone\r\nAnn,1\r\n", vcard);
        ADD_FAILURE() << "CSV read as vCard";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("vCard"), std::string::npos) << e.what();
    }
}

// ÿ is in Windows-1252, but the cipher cannot shift its code: the refusal
// says so, and the nearest form is "y".
TEST(Import, YWithDiaeresisIsExplainedAndReplacedByY)
{
    // "ï" and "è" are storable and stand beside "ÿ", so the test shows that one character is
    // refused, not accented letters in general, and that replacing leaves the others as they were.
    const std::string csv = "Name,Notes\r\nAnn,na\xC3\xAFve cr\xC3\xA8me \xC3\xBF\r\n";
    const ImportReport refused = run(csv);
    ASSERT_EQ(refused.unstorable.size(), 1u);
    EXPECT_NE(refused.unstorable[0].find("is in Windows-1252, but its code (255) is past what the book's cipher can shift"),
              std::string::npos)
        << refused.unstorable[0];
    ImportOptions replace;
    replace.unstorable = ImportOptions::Unstorable::Replace;
    const ImportReport r = run(csv, replace);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[Notes], "na\xC3\xAFve cr\xC3\xA8me y");
    EXPECT_TRUE(r.unstorable.empty());
    // A letter outside Windows-1252 altogether must get the other explanation, so the two reasons
    // are not mixed up.
    const ImportReport other = run("Name\r\n\xD0\x96uk\r\n");
    ASSERT_EQ(other.unstorable.size(), 1u);
    EXPECT_NE(other.unstorable[0].find("is outside Windows-1252"), std::string::npos) << other.unstorable[0];
}

// --columns names the columns of a CSV without a header row; without it
// such a file is refused with the option named.
TEST(Import, ColumnsNameAHeaderlessCsv)
{
    const std::string csv = "Ann Smith,01632 1,ann@example.org,met at the fair\r\nBob,02,,\r\n";
    try {
        run(csv);
        ADD_FAILURE() << "a headerless CSV was read";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("--columns name,home-phone"), std::string::npos) << e.what();
    }
    ImportOptions options;
    // One name for each column, in the file's order. Naming them also says that there is no header
    // row, so the first row is read as a contact.
    options.columns = {"name", "home-phone", "home-email", "notes"};
    const ImportReport r = run(csv, options);
    ASSERT_EQ(r.entries.size(), 2u) << "the first row is a contact";
    EXPECT_EQ(r.entries[0].fields[Name], "Ann Smith");
    EXPECT_EQ(r.entries[0].fields[HomePhone], "01632 1");
    EXPECT_EQ(r.entries[0].fields[HomeEmail], "ann@example.org");
    EXPECT_EQ(r.entries[0].fields[Notes], "met at the fair");
    EXPECT_EQ(r.entries[1].fields[Name], "Bob");
    // "skip" holds the place of a column that is not wanted, so the names after it still line up;
    // the phone is in the file but reaches no field.
    options.columns = {"name", "skip", "skip", "skip"};
    EXPECT_EQ(run(csv, options).entries[0].fields[HomePhone], kNoneEntered);
    // A name that is not known is an error rather than a skipped column, so a typing mistake
    // cannot lose values quietly.
    options.columns = {"name", "telephone"};
    EXPECT_THROW(run(csv, options), ImportError);
    EXPECT_NE(std::find(csv_column_names().begin(), csv_column_names().end(), "work-email"), csv_column_names().end());
}

// Windows-1252 is found at the first row that is not UTF-8, even after
// rows of UTF-8-looking text, and every row is then read as Windows-1252.
TEST(Import, ACsvTurnsToWindows1252AtItsFirstRowThatIsNotUtf8)
{
    // The first "Café" is UTF-8, the second ends in the single byte E9, which is not. Nothing in
    // the first row warns of it, so rows already read have to be read again.
    const std::string csv = "Name\r\nCaf\xC3\xA9\r\nCaf\xE9\r\n";
    const ImportReport r = run(csv);
    ASSERT_EQ(r.entries.size(), 2u);
    // C3 A9 read as Windows-1252 is "Ã" and "©". Keeping the first row as UTF-8 would mix two
    // encodings in one file.
    EXPECT_EQ(r.entries[0].fields[Name], "Caf\xC3\x83\xC2\xA9") << "read again as Windows-1252, as a whole";
    EXPECT_EQ(r.entries[1].fields[Name], "Caf\xC3\xA9");
}

} // namespace

namespace {

// Direction marks around a phone's numbers, zero-width spaces and joiners,
// a byte-order mark inside a file: dropped in every mode, with one word.
class InvisibleMarks : public ::testing::TestWithParam<ImportOptions::Unstorable> {};

TEST_P(InvisibleMarks, AreDroppedWithOneWord)
{
    ImportOptions o;
    o.unstorable = GetParam();
    // Six marks in three fields: one in the name, two around the number and three in the note.
    // They are removed without a space in their place, hence "seeyou".
    const std::string csv = "Name,Phone 1 - Type,Phone 1 - Value,Notes\r\n"
                            "Ann\xE2\x80\x8B Smith,Mobile,\xE2\x80\xAA+44 7700 900123\xE2\x80\xAC,"
                            "see\xE2\x81\xA0you\xEF\xBB\xBF\xE2\x80\x8F\r\n";
    const ImportReport r = run(csv, o);
    // The message is evaluated only when the check fails, which means the list is not empty and
    // front() is valid.
    EXPECT_TRUE(r.unstorable.empty()) << r.unstorable.front();
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[Name], "Ann Smith");
    EXPECT_EQ(r.entries[0].fields[Mobile], "+44 7700 900123");
    EXPECT_EQ(r.entries[0].fields[Notes], "seeyou");
    EXPECT_EQ(r.invisibleDropped, 6u);
    // One notice for the whole file, though three fields lost marks.
    EXPECT_EQ(std::count_if(r.notices.begin(), r.notices.end(),
                            [](const std::string& n) { return n.find("invisible formatting") != std::string::npos; }),
              1);
}

INSTANTIATE_TEST_SUITE_P(Modes, InvisibleMarks,
                         ::testing::Values(ImportOptions::Unstorable::Refuse, ImportOptions::Unstorable::Skip,
                                           ImportOptions::Unstorable::Replace),
                         [](const auto& info) {
                             // Names each case by its mode. A new mode added to the suite needs
                             // its own line here, since two cases falling to "other" would have
                             // the same name, which GoogleTest does not allow.
                             switch (info.param) {
                             case ImportOptions::Unstorable::Refuse: return std::string("refuse");
                             case ImportOptions::Unstorable::Skip: return std::string("skip");
                             case ImportOptions::Unstorable::Replace: return std::string("replace");
                             }
                             return std::string("other");
                         });

} // namespace

namespace {

// Lines before the header row (LinkedIn's Connections.csv starts with a
// note to the reader) are skipped with a word, and LinkedIn's columns land
// in the fields and the notes.
TEST(Import, APreambleIsSkippedAndLinkedInsColumnsLand)
{
    // The first line is close to a known column name and the second has a comma inside quotes, so
    // neither may be taken for the header. The real header comes after a blank line.
    const std::string csv =
        "Notes:\r\n"
        "\"When exporting your connection data, you may notice that some of the email addresses are missing.\"\r\n"
        "\r\n"
        "First Name,Last Name,URL,Email Address,Company,Position,Connected On\r\n"
        "Ann,Smith,https://www.linkedin.com/in/ann,ann@example.org,Acme,Engineer,25 Dec 2026\r\n";
    const ImportReport r = run(csv);
    ASSERT_EQ(r.entries.size(), 1u);
    const auto& f = r.entries[0].fields;
    EXPECT_EQ(f[Name], "Ann Smith");
    EXPECT_EQ(f[HomeEmail], "ann@example.org");
    for (const char* line : {"Organisation: Acme", "Title: Engineer", "Connected on: 25 Dec 2026",
                             "Web page: https://www.linkedin.com/in/ann"})
        EXPECT_NE(f[Notes].find(line), std::string::npos) << line << " in " << f[Notes];
    EXPECT_EQ(std::count_if(r.notices.begin(), r.notices.end(),
                            [](const std::string& n) { return n.find("before the header row skipped") != std::string::npos; }),
              1);
    // No column may be reported as having no place, so a new label that failed to land would be
    // noticed even if the lines above were found.
    EXPECT_TRUE(std::none_of(r.notices.begin(), r.notices.end(),
                             [](const std::string& n) { return n.find("no place") != std::string::npos; }))
        << "every column has a place";
}

// A preamble above a header of another delimiter; and a file whose first
// rows never name a column is still refused.
TEST(Import, APreambleBeforeASemicolonHeader)
{
    // The line above the header has a comma and no semicolon. Taking the delimiter from the file's
    // first line would leave "Name;Mobile Phone" as one unknown column.
    const ImportReport r = run("Exported by a phone, 2026\r\nName;Mobile Phone\r\nAnn;07700 900001\r\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[Mobile], "07700 900001");
    std::string noHeader;
    for (int i = 0; i < 30; ++i) noHeader += "a,b,c\r\n";
    EXPECT_THROW(run(noHeader), ImportError);
}

} // namespace

namespace {

// vCard 2.1 text in a legacy code page is read in it: the card's other
// declared CHARSET, else the code page its text plainly is, else what
// --encoding names; the summary names what was assumed. Letters the book
// cannot store are refused, or written in Latin letters: never stored as
// the wrong ones.
struct CodePageCase {
    const char* name;
    std::string card;       // the card, with its 8-bit text
    ImportOptions options;
    std::string unstorable; // the value refused, in its own letters
    std::string replaced;   // its name with --replace-unstorable
    std::string said;       // how the summary names the code page
};

// Puts the raw bytes of the name in both N and FN without a CHARSET, so the code page must be
// found elsewhere. The line ends are written here, and END follows directly, so more must be empty
// or end in CR LF.
std::string v21(const std::string& name, const std::string& more)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:;" + name + ";;;\r\nFN:" + name + "\r\n" + more + "END:VCARD\r\n";
}

// The options that --encoding with a named code page stands for. Both members are needed: Named
// says to look at charset.
ImportOptions told(const std::string& charset)
{
    ImportOptions o;
    o.encoding = ImportOptions::Encoding::Named;
    o.charset = charset;
    return o;
}

// Holds no state; each case brings its card, its options and the texts to look for.
class CodePages : public ::testing::TestWithParam<CodePageCase> {};

// Reads each card twice. The first run must refuse it and show the value in its own letters, which
// proves that the right code page was used. The second must write it in Latin letters and name the
// code page in a notice.
TEST_P(CodePages, AreReadRightOrNotAtAll)
{
    const CodePageCase& c = GetParam();
    const ImportReport refused = run(c.card, c.options);
    ASSERT_FALSE(refused.unstorable.empty()) << "letters outside Windows-1252 are refused";
    EXPECT_TRUE(std::any_of(refused.unstorable.begin(), refused.unstorable.end(),
                            [&](const std::string& u) { return u.find(c.unstorable) != std::string::npos; }))
        << refused.unstorable.front();
    // Copied from the case so that the encoding it names still holds; the treatment of unstorable
    // text is the one change.
    ImportOptions replace = c.options;
    replace.unstorable = ImportOptions::Unstorable::Replace;
    const ImportReport r = run(c.card, replace);
    ASSERT_FALSE(r.entries.empty());
    // The last entry, because in the case with two cards the Greek name is on the second. Just the
    // beginning is compared, so a case can give part of a name, as "dwd k" does.
    EXPECT_EQ(r.entries.back().fields[Name].substr(0, c.replaced.size()), c.replaced) << r.entries.back().fields[Name];
    EXPECT_TRUE(std::any_of(r.notices.begin(), r.notices.end(), [&](const std::string& n) {
        // Both texts must be in the same notice, so that what was assumed and why are said
        // together.
        return n.find("read as ") != std::string::npos && n.find(c.said) != std::string::npos;
    })) << (r.notices.empty() ? "" : r.notices.back());
}

// Raw bytes with no sign of their code page. C2 is "Β" in Windows-1253 but "Â" in Windows-1252, so
// a wrong guess would give storable but wrong letters and no refusal.
const std::string kGreek = "\xC2\xE1\xE3\xE3\xDD\xEB\xE7\xF2";              // Βαγγέλης in Windows-1253
const std::string kGreekNote = "\xD3\xF5\xED\xDC\xE4\xE5\xEB\xF6\xEF\xF2";  // Συνάδελφος
const std::string kHebrew = "\xE3\xE5\xE3 \xEB\xE4\xEF";                     // דוד כהן in Windows-1255
const std::string kCyrillic = "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2";  // Иван Петров in Windows-1251

// The cases follow where the code page is learnt: from another property, from another card, from
// the text itself, and from the option. Those to be detected carry a longer name or a note, giving
// the detection more to go on; cyrillic_as_told has the name alone, as the option settles it.
INSTANTIATE_TEST_SUITE_P(Import, CodePages, ::testing::Values(
    CodePageCase{"greek_declared_on_another_property",
                 v21(kGreek, "NOTE;CHARSET=WINDOWS-1253:" + kGreekNote + "\r\n"), {}, "Βαγγέλης", "Vangélis",
                 "windows-1253 (as another property of its card declares)"},
    CodePageCase{"greek_declared_in_another_card",
                 v21("Ann", "NOTE;CHARSET=WINDOWS-1253:" + kGreekNote + "\r\n") + v21(kGreek, ""), {}, "Βαγγέλης",
                 "Vangélis", "windows-1253 (as another card of the file declares)"},
    CodePageCase{"greek_detected", v21(kGreek + " \xD0\xE1\xF0\xE1\xE8\xE1\xED\xE1\xF3\xDF\xEF\xF5",
                                       "NOTE:" + kGreekNote + "\r\n"),
                 {}, "Βαγγέλης", "Vangélis Papathanasíou", "(detected from the text)"},
    CodePageCase{"hebrew_detected",
                 v21(kHebrew, "NOTE:\xF9\xEC\xE5\xED \xF2\xEC\xE9\xEB\xED \xE7\xE1\xF8 \xE8\xE5\xE1\r\n"), {}, "דוד",
                 "dwd k", "windows-1255 (detected from the text)"},
    CodePageCase{"cyrillic_detected",
                 v21(kCyrillic, "NOTE:\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0?\r\n"), {}, "Иван",
                 "Ivan Petrov", "windows-1251 (detected from the text)"},
    CodePageCase{"cyrillic_as_told", v21(kCyrillic, ""), told("windows-1251"), "Иван", "Ivan Petrov",
                 "windows-1251 (as --encoding says)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Latin text in the book's own code page stays as it was.
TEST(Import, WindowsLatinTextStaysWindowsLatin)
{
    // The literal is cut after \xF1 because a hex escape takes all the hex digits that follow, and
    // the "e" of "ez" is one. The accented letters must not be taken for another code page, which
    // would turn them into foreign ones.
    const ImportReport r = run(v21("Jos\xE9 N\xFA\xF1" "ez", "NOTE:Caf\xE9 cr\xE8me, M\xFCller\r\n"));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[Name], "José Núñez");
    EXPECT_TRUE(r.unstorable.empty());
}

} // namespace

namespace {

// Thunderbird's export, a record of each kind it writes.
const std::string kThunderbirdLdif = crlf(
    "# an address book\n"
    "version: 1\n"
    "\n"
    "dn: cn=Ann Smith,mail=ann@example.org\n"
    "objectclass: top\n"
    "objectclass: person\n"
    "objectclass: inetOrgPerson\n"
    "objectclass: mozillaAbPersonAlpha\n"
    "givenName: Ann\n"
    "sn: Smith\n"
    "cn: Ann Smith\n"
    "mozillaNickname: Annie\n"
    "mail: ann@example.org\n"
    "mozillaSecondEmail: ann.work@example.com\n"
    "modifytimestamp: 0\n"
    "telephoneNumber: 01632 960001\n"
    "homePhone: 01632 960002\n"
    "facsimiletelephonenumber: 01632 960003\n"
    "pager: 01632 960004\n"
    "mobile: 07700 900001\n"
    "mozillaHomeStreet: 1 High Street\n"
    "mozillaHomeLocalityName: Bath\n"
    "mozillaHomePostalCode: BA1 1AA\n"
    "title: Engineer\n"
    "description: line one\n"
    " continued\n"
    "birthyear: 1980\n"
    "birthmonth: 02\n"
    "birthday: 29\n"
    "\n"
    "dn: cn=Friends\n"
    "objectclass: top\n"
    "objectclass: groupOfNames\n"
    "cn: Friends\n"
    "member: cn=Ann Smith,mail=ann@example.org\n"
    "\n"
    "# a comment that is\n"
    "  folded\n"
    "dn:: Y249Wm/DqyBNw7xsbGVy\n"
    "cn:: Wm/DqyBNw7xsbGVy\n"
    "mail: zoe@example.org\n"
    "mail: zoe@example.net\n"
    "description:: bGluZSBvbmUKbGluZSB0d28=\n"
    "jpegPhoto:: /9j/4GJpbmFyeQ==\n");

TEST(Ldif, ThunderbirdsRecordsLandInTheirFields)
{
    const ImportReport r = run(kThunderbirdLdif);
    ASSERT_EQ(r.entries.size(), 2u) << "the mailing list is no contact";
    const auto& ann = r.entries[0].fields;
    EXPECT_EQ(ann[Name], "Ann Smith");
    EXPECT_EQ(ann[HomeEmail], "ann@example.org");
    EXPECT_EQ(ann[WorkEmail], "ann.work@example.com");
    EXPECT_EQ(ann[WorkPhone], "01632 960001");
    EXPECT_EQ(ann[HomePhone], "01632 960002");
    EXPECT_EQ(ann[HomeFax], "01632 960003");
    EXPECT_EQ(ann[Other], "01632 960004");
    EXPECT_EQ(ann[Mobile], "07700 900001");
    for (const char* line : {"line onecontinued", "Home address: 1 High Street, Bath, BA1 1AA", "Title: Engineer",
                             "Birthday: 1980-02-29", "Nickname: Annie"})
        EXPECT_NE(ann[Notes].find(line), std::string::npos) << line << " in " << ann[Notes];
    const auto& zoe = r.entries[1].fields;
    EXPECT_EQ(zoe[Name], "Zo\xC3\xAB M\xC3\xBCller") << "base64 values are UTF-8";
    EXPECT_EQ(zoe[HomeEmail], "zoe@example.org");
    EXPECT_EQ(zoe[WorkEmail], "zoe@example.net") << "a second mail line takes the free e-mail field";
    EXPECT_EQ(zoe[Notes].substr(0, 18), "line one\r\nline two");
    std::string said;
    for (const auto& n : r.notices) said += n + "\n";
    EXPECT_NE(said.find("group"), std::string::npos) << said;
    EXPECT_NE(said.find("photo"), std::string::npos) << said;
}

TEST(Ldif, IsToldFromCsvAndItsFaultsAreNamed)
{
    // LF line ends, no version line, a change record among the people.
    const std::string ldif = "dn: cn=Bo\nchangetype: add\ncn: Bo\nhomePhone: 1\n\n"
                             "dn: cn=Old\nchangetype: delete\n\ndn: cn=Cy\ncn: Cy\nmobile: 2\n";
    const ImportReport r = run(ldif);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].fields[HomePhone], "1");
    EXPECT_EQ(r.entries[1].fields[Mobile], "2");
    const Reading reading = read_contacts(ldif, {});
    ASSERT_EQ(reading.notices.size(), 1u);
    EXPECT_NE(reading.notices[0].find("1 record(s) that change a directory"), std::string::npos);

    struct Bad {
        std::string input;
        const char* says;
    };
    std::string wide = "dn: cn=W\n";
    for (int i = 0; i < 6000; ++i) wide += "mail: a" + std::to_string(i) + "@x\n";
    for (const Bad& bad : {Bad{"version: 1\n", "no LDIF record"},
                           Bad{wide, "record 1 (line 1): it has more than 5000 lines"}}) {
        ImportOptions o;
        o.format = ImportOptions::Format::Ldif;
        try {
            run(bad.input, o);
            ADD_FAILURE() << bad.says;
        } catch (const ImportError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        }
    }
}

TEST(Jcard, EachCardIsReadAsTheVcardItStandsFor)
{
    const std::string one =
        R"(["vcard", [["version", {}, "text", "4.0"], ["fn", {}, "text", "Simon P, Jr"],)"
        R"( ["n", {}, "text", ["P", "Simon", "", "", ["ing. jr", "M.Sc."]]],)"
        R"( ["tel", {"type": ["work", "voice"], "pref": "1"}, "uri", "tel:+1-418-656-9254;ext=102"],)"
        R"( ["tel", {"type": "cell"}, "uri", "tel:+1-418-262-6501"],)"
        R"( ["email", {"type": "work", "group": "item1"}, "text", "simon@example.com"],)"
        R"( ["note", {}, "text", "two\nlines; one, two"],)"
        R"( ["photo", {}, "uri", "data:image/png;base64,iVBORw0KGgo="]]])";
    for (const std::string& file : {one, "[" + one + ",\n" + one + "]"}) {
        const ImportReport r = run(file);
        ASSERT_GE(r.entries.size(), 1u) << file;
        const auto& f = r.entries[0].fields;
        EXPECT_EQ(f[Name], "Simon P, Jr");
        EXPECT_EQ(f[WorkPhone], "+1-418-656-9254;ext=102");
        EXPECT_EQ(f[Mobile], "+1-418-262-6501");
        EXPECT_EQ(f[WorkEmail], "simon@example.com");
        EXPECT_EQ(f[Notes].substr(0, 25), "two\r\nlines; one, two");
    }
    EXPECT_EQ(run("[" + one + "," + one + "]").entries.size(), 2u);
    for (const auto& [bad, says] : std::vector<std::pair<std::string, std::string>>{
             {R"(["vcard", [["fn", {}, "text"]]])", "a property is not [name, {parameters}, type, value]"},
             {R"([["vcard", [["fn", {}, "text", "A"]]], ["vcard", [)", "ends inside a card"},
             {R"(["vcard", [["fn", {}, "text", "A"]])", "jCard 1 is not JSON"}}) {
        try {
            run(bad);
            ADD_FAILURE() << bad;
        } catch (const ImportError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

TEST(Xcard, IsToldAndRefusedWithAWayOut)
{
    const std::string xcard = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<vcards xmlns=\"urn:ietf:params:xml:ns:vcard-4.0\"><vcard><fn><text>A</text></fn>"
                              "</vcard></vcards>\n";
    try {
        run(xcard);
        ADD_FAILURE();
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("an xCard file"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("as vCard (.vcf)"), std::string::npos) << e.what();
    }
}

} // namespace

namespace {

// An Outlook export's header in each language it writes, the columns of a
// contact's every kind of value; a row of the same values under each.
struct OutlookCase {
    const char* language;
    const char8_t* header;
};
void PrintTo(const OutlookCase& c, std::ostream* os) { *os << c.language; }

class OutlookLanguages : public ::testing::TestWithParam<OutlookCase> {};

TEST_P(OutlookLanguages, ColumnsLandInTheirFieldsAndTheLanguageIsNamed)
{
    const std::string header(reinterpret_cast<const char*>(GetParam().header));
    const std::string csv = header + "\r\nAnn,B.,Smith,1,2,3,4,5,a@x.invalid,Ann Smith (a@x.invalid),SMTP,"
                                     "b@x.invalid,c@x.invalid,a note,1980-02-29,1 High Street,Bath\r\n";
    const Reading reading = read_contacts(csv, {});
    const ImportReport r = to_entries(reading, {});
    ASSERT_EQ(r.entries.size(), 1u);
    const auto& f = r.entries[0].fields;
    EXPECT_EQ(f[Name], "Ann B. Smith");
    EXPECT_EQ(f[WorkPhone], "1");
    EXPECT_EQ(f[HomePhone], "2");
    EXPECT_EQ(f[Mobile], "3");
    EXPECT_EQ(f[WorkFax], "4");
    EXPECT_EQ(f[HomeFax], "5");
    EXPECT_EQ(f[HomeEmail], "a@x.invalid");
    EXPECT_EQ(f[WorkEmail], "b@x.invalid");
    EXPECT_EQ(f[Other], "c@x.invalid");
    EXPECT_EQ(f[Notes].rfind("a note", 0), 0u) << f[Notes];
    EXPECT_NE(f[Notes].find("Birthday: 1980-02-29"), std::string::npos) << f[Notes];
    EXPECT_NE(f[Notes].find("1 High Street, Bath"), std::string::npos) << f[Notes];
    EXPECT_EQ(f[Notes].find("SMTP"), std::string::npos) << "the type of an address is no value";
    EXPECT_EQ(f[Notes].find("Ann Smith (a@x"), std::string::npos) << "nor is its display name";
    const std::string named = std::string("the column names are Outlook's in ") + GetParam().language;
    const bool said = std::find(reading.notices.begin(), reading.notices.end(), named) != reading.notices.end();
    EXPECT_EQ(said, std::string(GetParam().language) != "English") << named;
}

// Outlook writes its CSV in the Windows code page of its language.
TEST(Import, OutlooksCodePagesFindTheirColumnNames)
{
    // "Prénom,Nom,Téléphone (domicile)" in Windows-1252.
    const ImportReport fr = run("Pr\xE9nom,Nom,T\xE9l\xE9phone (domicile)\r\nRen\xE9,Dupont,1\r\n");
    ASSERT_EQ(fr.entries.size(), 1u);
    EXPECT_EQ(fr.entries[0].fields[Name], "Ren\xC3\xA9 Dupont");
    EXPECT_EQ(fr.entries[0].fields[HomePhone], "1");
    // "Imię,Nazwisko,Dział,Telefon służbowy" in Windows-1250: too little
    // text to tell its code page by, read in the one Outlook writes Polish
    // in, and said.
    const std::string pl = "Imi\xEA,Nazwisko,Dzia\xB3,Telefon s\xB3u\xBF\x62owy\r\n\xA3ucja,Nowak,IT,22\r\n";
    const Reading reading = read_contacts(pl, {});
    const ImportReport r = to_entries(reading, {});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[Name], "\xC5\x81ucja Nowak");
    EXPECT_EQ(r.entries[0].fields[WorkPhone], "22");
    EXPECT_NE(r.entries[0].fields[Notes].find("Department: IT"), std::string::npos) << r.entries[0].fields[Notes];
    ASSERT_FALSE(reading.notices.empty());
    EXPECT_NE(reading.notices.back().find("read as windows-1250 (the code page of Outlook's CSV in the language of "
                                          "its column names)"),
              std::string::npos)
        << reading.notices.back();
    ImportOptions told;
    told.encoding = ImportOptions::Encoding::Named;
    told.charset = "windows-1250";
    EXPECT_EQ(run(pl, told).entries[0].fields[Name], "\xC5\x81ucja Nowak");
    // Text plainly of another code page is read in it, with a word on the
    // language's own.
    const std::string cyrillic = "Imi\xEA,Nazwisko,Firma\r\n\xC8\xE2\xE0\xED,\xCF\xE5\xF2\xF0\xEE\xE2,"
                                 "\xCC\xE5\xE6\xE4\xF3\xED\xE0\xF0\xEE\xE4\xED\xFB\xE9 \xE1\xE0\xED\xEA\r\n";
    const Reading other = read_contacts(cyrillic, {});
    std::string said;
    for (const std::string& n : other.notices) said += n + "\n";
    EXPECT_NE(said.find("read as windows-1251 (detected from the text)"), std::string::npos) << said;
    EXPECT_NE(said.find("Polish, whose CSV is windows-1250: if letters look wrong, import again with --encoding "
                        "windows-1250"),
              std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(Csv, OutlookLanguages, ::testing::Values(
    OutlookCase{"German", u8R"(Vorname,Weitere Vornamen,Nachname,Telefon geschäftlich,Telefon privat,Mobiltelefon,Fax geschäftlich,Fax privat,E-Mail-Adresse,E-Mail: Angezeigter Name,E-Mail-Typ,E-Mail 2: Adresse,E-Mail 3: Adresse,Notizen,Geburtstag,Straße privat,Ort privat)"},
    OutlookCase{"French", u8R"(Prénom,Deuxième prénom,Nom,Téléphone (bureau),Téléphone (domicile),Tél. mobile,Télécopie (bureau),Télécopie (domicile),Adresse de messagerie,Nom complet de l'adresse de messagerie,Type de messagerie,Adresse de messagerie 2,Adresse de messagerie 3,Notes,Anniversaire,Rue (domicile),Ville (domicile))"},
    OutlookCase{"Spanish", u8R"(Nombre,Segundo nombre,Apellidos,Teléfono del trabajo,Particular,Móvil,Fax del trabajo,Fax particular,Dirección de correo electrónico,Nombre mostrado del correo electrónico,Tipo de correo electrónico,Dirección del correo electrónico 2,Dirección del correo electrónico 3,Notas,Cumpleaños,Calle del domicilio,Ciudad de residencia)"},
    OutlookCase{"Italian", u8R"(Nome,Secondo nome,Cognome,Ufficio,Abitazione,Cellulare,Fax (uff.),Fax (ab.),Indirizzo posta elettronica,Nome visualizzato posta elettronica,Tipo posta elettronica,Indirizzo posta elettronica 2,Indirizzo posta elettronica 3,Note,Compleanno,Via (ab.),Città (ab.))"},
    OutlookCase{"Dutch", u8R"(Voornaam,Middelste naam,Achternaam,Telefoon op werk,Telefoon thuis,Mobiele telefoon,Fax op werk,Fax thuis,E-mailadres,Weergavenaam voor e-mail,E-mailtype,E-mailadres 2,E-mailadres 3,Notities,Verjaardag,"Huisadres, straat","Huisadres, plaats")"},
    OutlookCase{"Portuguese", u8R"(Nome,Segundo Nome,Sobrenome,Telefone Comercial,Telefone Residencial,Telefone Celular,Fax Comercial,Fax Residencial,Endereço de Email,Nome de Exibição do Email,Tipo de Email,Endereço de Email 2,Endereço de Email 3,Anotações,Aniversário,Rua Residencial,Cidade Residencial)"},
    OutlookCase{"Swedish", u8R"(Förnamn,Mellannamn,Efternamn,"Telefon, arbete","Telefon, hem",Mobiltelefon,"Fax, arbete","Fax, hem",E-postadress,Visningsnamn för e-post,E-posttyp,E-postadress 2,E-postadress 3,Anteckningar,Födelsedag,"Gatuadress, hem","Ort, hem")"},
    OutlookCase{"Danish", u8R"(Fornavn,Mellemnavn,Efternavn,Arbejdstelefon,Privattelefon,Mobiltelefon,Arbejdsfax,Privatfax,Mailadresse,Vist navn for mail,Mailtype,Mailadresse 2,Mailadresse 3,Noter,Fødselsdag,Gade (privat),By (privat))"},
    OutlookCase{"Norwegian", u8R"(Fornavn,Mellomnavn,Etternavn,"Telefon, arbeid","Telefon, privat",Mobiltelefon,"Faks, arbeid","Faks, privat",E-postadresse,Visningsnavn for e-post,E-posttype,E-postadresse 2,E-postadresse 3,Notater,Fødselsdag,"Gateadresse, privat","Poststed, privat")"},
    OutlookCase{"Finnish", u8R"(Etunimi,Toinen nimi,Sukunimi,Työpuhelin,Kotipuhelin,Matkapuhelin,Työfaksi,Kotifaksi,Sähköpostiosoite,Sähköpostin näyttönimi,Sähköpostin tyyppi,Sähköposti 2: osoite,Sähköposti 3: osoite,Muistiinpanot,Syntymäpäivä,Lähiosoite (koti),Postitoimipaikka (koti))"},
    OutlookCase{"Polish", u8R"(Imię,Drugie imię,Nazwisko,Telefon służbowy,Telefon domowy,Telefon komórkowy,Faks służbowy,Faks domowy,Adres e-mail,Nazwa wyświetlana e-mail,Typ e-mail,Adres e-mail 2,Adres e-mail 3,Notatki,Urodziny,Ulica (domowy),Miasto (domowy))"},
    OutlookCase{"English", u8R"(First Name,Middle Name,Last Name,Business Phone,Home Phone,Mobile Phone,Business Fax,Home Fax,E-mail Address,E-mail Display Name,E-mail Type,E-mail 2 Address,E-mail 3 Address,Notes,Birthday,Home Street,Home City)"}),
    [](const auto& info) { return std::string(info.param.language); });

} // namespace

#include <clocale>

#include "contacts/detail.hpp"

namespace {

// The build without ICU (Windows) writes Greek and Cyrillic names in the
// same Latin letters as the one with it: each word of a table of real
// names, through both.
TEST(Import, LatinLettersByTableAreThoseOfIcu)
{
    const char* words[] = {
        "Ελένη Παπαδοπούλου", "Βαγγέλης", "ευχαριστώ", "Αθήνα", "Γιώργος", "Θεσσαλονίκη", "Χρήστος", "Ψυχή",
        "Αυγή", "Ευάγγελος", "Άγγελος", "Μπάμπης", "Ντίνος", "ΕΛΛΑΔΑ", "Ξάνθη", "Ζωή", "Ευτυχία", "Κυριακή",
        "Ελευθερία", "Παύλος", "Ιωάννης", "Αγκαθί", "Σπύρος", "Ρόδος", "Φώτης", "Ηλίας", "Ωραίος", "ΘΕΑ", "Θέα",
        "ΧΑΡΑ", "ΑΥΓΗ", "Иван Щукин", "Юлия Жукова", "Ёлка", "Чехов", "Шишкин", "Хрущёв", "Цветаева", "Эрик",
        "Ярослав", "Объект", "Дьяков", "Йошкар", "Ґанок", "Їжак", "Єва", "Іван", "Ђорђе", "Љубав", "Њива",
        "Џеп", "Ћуп", "Ѓорѓи", "Ќе", "Ѕвезда", "Ўзбек", "Анна-Мария Петрова (Аня)",
    };
    if (!detail::has_icu()) GTEST_SKIP() << "this build has no ICU to compare with";
    // As the tool runs: iconv's nearest forms follow the locale's character type.
    const std::string was = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    for (const char* w : words) EXPECT_EQ(detail::latin_by_table(w), detail::transliterate(w)) << w;
    std::setlocale(LC_CTYPE, was.c_str());
}

} // namespace

#include <fstream>
#include <sstream>

#include "contacts/csv_columns.hpp"

namespace {

// A fixture of tests/fixtures/contacts, as its bytes.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(ZARNU_CONTACT_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().empty()) ADD_FAILURE() << name << " is missing";
    return bytes.str();
}

// Every line of a reading or a report, one after another.
std::string all_said(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// CSV and tab files that are not UTF-8, as address books write them: their
// code page is told from their text, as a vCard's is, and said; the
// letters read are the file's own (the refusal names them), never the
// Windows-1252 that the same bytes would be.
struct CodePageFile {
    const char* file;
    const char* letters; // a value as the file means it
    const char* said;    // how the summary names the code page
    const char* email;   // an address of the first contact, which lands as it is
};
void PrintTo(const CodePageFile& c, std::ostream* os) { *os << c.file; }

class CodePageFiles : public ::testing::TestWithParam<CodePageFile> {};

TEST_P(CodePageFiles, AreReadInTheCodePageTheirTextIs)
{
    const CodePageFile& c = GetParam();
    const std::string bytes = fixture(c.file);
    const Reading reading = read_contacts(bytes, {});
    EXPECT_NE(all_said(reading.notices).find(std::string("the file is not UTF-8: its 8-bit text read as ") + c.said),
              std::string::npos)
        << all_said(reading.notices);
    const ImportReport refused = to_entries(reading, {});
    ASSERT_FALSE(refused.unstorable.empty()) << "letters outside Windows-1252 are refused";
    EXPECT_NE(all_said(refused.unstorable).find(c.letters), std::string::npos) << all_said(refused.unstorable);
    ImportOptions replace;
    replace.unstorable = ImportOptions::Unstorable::Replace;
    const ImportReport r = run(bytes, replace);
    ASSERT_FALSE(r.entries.empty());
    EXPECT_EQ(r.entries[0].fields[HomeEmail], c.email);
}

INSTANTIATE_TEST_SUITE_P(Csv, CodePageFiles, ::testing::Values(
    CodePageFile{"thunderbird_shift_jis.csv", "名無しの権兵衛", "shift_jis (detected from the text)", "nanashi@host.invalid"},
    CodePageFile{"polish_windows_1250.csv", "Łukasz Świątek", "windows-1250 (detected from the text)", "lukasz@example.pl"},
    CodePageFile{"korean_euc_kr.csv", "김철수", "euc-kr (detected from the text)", "kim@example.kr"},
    CodePageFile{"chinese_gb18030.csv", "王小明", "gb18030 (detected from the text)", "wang@example.cn"},
    CodePageFile{"chinese_big5.csv", "陳大文", "big5 (detected from the text)", "chan@example.tw"},
    CodePageFile{"russian_windows_1251.tab", "Иван Петров", "windows-1251 (detected from the text)", "ivan@example.ru"}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Windows-1252 itself, which the text does not tell from the book's own,
// is said too; --encoding still says what the text is.
TEST(Import, ACodePageAssumedIsSaidAndEncodingOverridesTheText)
{
    const std::string de = fixture("outlook_german_semicolon.csv");
    const Reading reading = read_contacts(de, {});
    EXPECT_NE(all_said(reading.notices).find("the file is not UTF-8: its 8-bit text read as windows-1252 (the book's "
                                             "own; no other was declared or plainly detected)"),
              std::string::npos)
        << all_said(reading.notices);
    EXPECT_EQ(to_entries(reading, {}).entries.at(0).fields[Name], "Jürgen Müller");

    ImportOptions told;
    told.encoding = ImportOptions::Encoding::Named;
    told.charset = "windows-1252";
    told.unstorable = ImportOptions::Unstorable::Skip;
    const ImportReport r = run(fixture("thunderbird_shift_jis.csv"), told);
    EXPECT_NE(all_said(r.notices).find("8-bit text read as windows-1252 (as --encoding says)"), std::string::npos)
        << all_said(r.notices);
    EXPECT_EQ(all_said(r.notices).find("shift_jis"), std::string::npos);
}

// A split import reads its file twice: the second reading takes the code
// page the first found, at once, and says the same of it.
TEST(Import, ASecondReadingTakesTheCodePageFoundAtOnce)
{
    const std::string bytes = fixture("thunderbird_shift_jis.csv");
    std::vector<std::string> first, second;
    int restarts = 0;
    ImportOptions options;
    const EachContact one = each_contact(
        bytes, options, [&](Contact&& c) { first.push_back(c.display); }, [&] {
            ++restarts;
            first.clear();
        });
    EXPECT_EQ(restarts, 1) << "the first reading found the file not UTF-8";
    ASSERT_TRUE(one.charset.has_value());
    EXPECT_EQ(one.charset->name, "shift_jis");
    options.found = one.charset;
    const EachContact two = each_contact(
        bytes, options, [&](Contact&& c) { second.push_back(c.display); }, [&] { ++restarts; });
    EXPECT_EQ(restarts, 1) << "the second reading did not start over";
    EXPECT_EQ(second, first);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1], "山田太郎");
    EXPECT_EQ(two.notices, one.notices);
}

// Outlook's own header rows, as its German and French exports write them
// (parentheses, hyphens, abbreviations; UTF-8 with a mark, and Windows-1252
// with semicolons): every value in its field, the language named, and no
// column of Outlook's taken for unknown.
struct OutlookFile {
    const char* file;
    const char* language;
    std::vector<std::pair<int, std::string>> first; // the first contact's fields
};
void PrintTo(const OutlookFile& c, std::ostream* os) { *os << c.file; }

class OutlookFiles : public ::testing::TestWithParam<OutlookFile> {};

TEST_P(OutlookFiles, EveryColumnIsKnownAndLands)
{
    const Reading reading = read_contacts(fixture(GetParam().file), {});
    const ImportReport r = to_entries(reading, {});
    ASSERT_EQ(r.entries.size(), 2u);
    for (const auto& [field, text] : GetParam().first)
        EXPECT_EQ(r.entries[0].fields[static_cast<std::size_t>(field)], text) << "field " << field;
    const std::string said = all_said(reading.notices);
    EXPECT_NE(said.find(std::string("the column names are Outlook's in ") + GetParam().language), std::string::npos);
    EXPECT_EQ(said.find("zarnu-book knows"), std::string::npos) << said;
    EXPECT_EQ(said.find("known only by a word"), std::string::npos) << said;
    EXPECT_EQ(r.entries[0].fields[Notes].find("0/0/00"), std::string::npos);
    EXPECT_EQ(r.entries[0].fields[Notes].find("0.0.00"), std::string::npos) << "a date Outlook has not is no date";
}

const std::vector<std::pair<int, std::string>> kGermanFirst = {
    {Name, "Jürgen Müller"},       {HomePhone, "+49 221 0000001"}, {WorkPhone, "+49 221 0000002"},
    {Mobile, "+49 170 0000003"},   {WorkFax, "+49 221 0000004"},   {HomeEmail, "juergen@example.de"},
    {Other, kNoneEntered},
    {Notes, "Kollege aus Köln\r\nOrganisation: Beispiel GmbH\r\nTitle: Einkäufer\r\n"
            "Home address: Lindenstraße 5, Köln, 50667\r\nBirthday: 29.2.1980"}};

INSTANTIATE_TEST_SUITE_P(Csv, OutlookFiles, ::testing::Values(
    OutlookFile{"outlook_german.csv", "German", kGermanFirst},
    OutlookFile{"outlook_german_semicolon.csv", "German", kGermanFirst},
    OutlookFile{"outlook_french.csv", "French",
                {{Name, "Hélène Lefèvre"}, {HomePhone, "+33 2 00 00 00 01"}, {WorkPhone, "+33 2 00 00 00 02"},
                 {Mobile, "+33 6 00 00 00 03"}, {HomeFax, "+33 2 00 00 00 04"}, {HomeEmail, "helene@example.fr"},
                 {Other, kNoneEntered}}}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// Outlook's names are matched in one form: letter case, accents,
// parentheses, hyphens, the dots of abbreviations and spaces aside. Every
// name of every language reads as its own English name (none is taken by
// another's), however it is written.
TEST(Import, OutlooksNamesAreMatchedWithoutTheirPunctuation)
{
    using detail::outlook_english;
    for (const detail::OutlookLanguage& l : detail::outlook_languages())
        for (const auto& [name, english] : l.columns) {
            EXPECT_EQ(outlook_english(name).value_or("none"), english) << l.name << ": " << name;
            std::string plain; // "Telefon (privat)" as "Telefon privat", "Tél. mobile" as "Tél mobile"
            for (const char* c = name; *c; ++c)
                if (std::string_view("()-.").find(*c) == std::string_view::npos) plain += *c;
            EXPECT_EQ(outlook_english(plain).value_or("none"), english) << l.name << ": " << plain;
        }
    for (const auto& [written, english] : std::vector<std::pair<std::string, std::string>>{
             {"Telefon (privat)", "Home Phone"}, {"TELEFON PRIVAT", "Home Phone"}, {"Telefon (geschäftlich 2)", "Business Phone 2"},
             {"Telefon 2 (privat)", "Home Phone 2"}, {"E-Mail Adresse", "E-mail Address"}, {"EMail-Adresse", "E-mail Address"},
             {"Organisations Nr", "Organizational ID Number"}, {"Tel. mobile", "Mobile Phone"},
             {"Tél mobile", "Mobile Phone"}, {" Téléphone(domicile) ", "Home Phone"}})
        EXPECT_EQ(outlook_english(written).value_or("none"), english) << written;
    EXPECT_FALSE(outlook_english("Notes:").has_value()) << "a line's label is no column";
}

// A header row recognised as Outlook's (or another known export's) whose
// other columns are not known names them: a number read by a word in its
// column's name may be read wrong, and an unknown column's values are left
// out.
TEST(Import, AKnownHeaderRowNamesTheColumnsItDoesNotKnow)
{
    const std::string csv = "Vorname,Nachname,Telefon (privat),Telefon (Büro),Lieblingsfarbe,E-Mail-Adresse\r\n"
                            "Ann,Schmidt,1,2,blau,ann@example.de\r\n";
    const Reading reading = read_contacts(csv, {});
    const std::string said = all_said(reading.notices);
    EXPECT_NE(said.find("1 column(s) of the header row known only by a word in their names, and read by it: "
                        "\"Telefon (Büro)\" as a phone number"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("1 column(s) of the header row are none zarnu-book knows: \"Lieblingsfarbe\""),
              std::string::npos)
        << said;
    const ImportReport r = to_entries(reading, {});
    EXPECT_EQ(r.entries.at(0).fields[HomePhone], "1");
    // Thunderbird's row: its Custom columns are its own, known.
    const std::string tb = "First Name,Last Name,Display Name,Primary Email,Custom 1,Custom 2,Favourite\r\nA,B,A B,a@x,,,\r\n";
    const std::string tbSaid = all_said(read_contacts(tb, {}).notices);
    EXPECT_NE(tbSaid.find("are none zarnu-book knows: \"Favourite\""), std::string::npos) << tbSaid;
    EXPECT_EQ(tbSaid.find("Custom 1"), std::string::npos) << tbSaid;
    // A CSV of a few columns of its own is no known export: nothing said.
    EXPECT_TRUE(read_contacts("Name,Phone,Colour\r\nAnn,1,red\r\n", {}).notices.empty());
}

// Google's newer export labels its pairs "Label" where the older said
// "Type": a label is the type of its value, never a number of its own.
TEST(Import, GooglesLabelsAreTheTypesOfTheirValues)
{
    const std::string csv = "First Name,Last Name,Organization Name,Labels,E-mail 1 - Label,E-mail 1 - Value,"
                            "Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value\r\n"
                            "Ann,Smith,Acme,* myContacts,* Work,ann@example.com,Mobile,07700 900001,Home,01632 960001\r\n";
    const ImportReport r = run(csv);
    ASSERT_EQ(r.entries.size(), 1u);
    const auto& f = r.entries[0].fields;
    EXPECT_EQ(f[Mobile], "07700 900001");
    EXPECT_EQ(f[HomePhone], "01632 960001");
    EXPECT_EQ(f[WorkEmail], "ann@example.com");
    EXPECT_EQ(f[Other], kNoneEntered) << "a label is no number";
    EXPECT_NE(f[Notes].find("Organisation: Acme"), std::string::npos) << f[Notes];
}

} // namespace

namespace {

// LDIF's faults are named as a vCard's are: the last line a cut file
// ends inside, a value whose base64 is none, 8-bit text that is not UTF-8.
TEST(Ldif, FaultsAreNamedAsAVcardsAre)
{
    const std::string cut = fixture("ldif_cut.ldif");
    const Reading reading = read_contacts(cut, {});
    const ImportReport r = to_entries(reading, {});
    ASSERT_EQ(r.entries.size(), 2u);
    for (const auto& f : r.entries[1].fields) EXPECT_EQ(f.find("0123"), std::string::npos) << "never stored shortened";
    EXPECT_EQ(r.entries[1].fields[Mobile], "+1 555 0100 2");
    EXPECT_NE(all_said(reading.notices).find("record 2 (line 14) (Bob Jones): its last line (telephoneNumber) was cut "
                                             "short by the end of the file and left out"),
              std::string::npos)
        << all_said(reading.notices);
    // Cut in the first line of a record, the record is no contact at all.
    const Reading dn = read_contacts("dn: cn=Ann\ncn: Ann\n\ndn: cn=Bo", {});
    EXPECT_EQ(dn.contacts.size(), 1u);
    EXPECT_NE(all_said(dn.notices).find("record 2 (line 4): the end of the file cut its first line (dn) short"),
              std::string::npos)
        << all_said(dn.notices);
    // A complete file without a last line end loses nothing but that line's
    // certainty, and says so; one with it says nothing.
    EXPECT_TRUE(read_contacts("dn: cn=Ann\ncn: Ann\nmail: a@x\n", {}).notices.empty());

    const std::string bad = "dn: cn=Zoe\ncn: Zoe\nmail: z@x\ndescription:: bGluZSBvbmU!\nsn:: U21pdGg=\n";
    const Reading badReading = read_contacts(bad, {});
    EXPECT_NE(all_said(badReading.notices).find("record 1 (line 1) (Zoe): its description value (after \"::\") is not "
                                                "base64, perhaps damaged; left out"),
              std::string::npos)
        << all_said(badReading.notices);
    for (const char* broken : {"bGluZ", "bGl=uZQ==", "bGluZQ==="}) {
        const Reading one = read_contacts(std::string("dn: cn=Y\ncn: Y\ndescription:: ") + broken + "\n", {});
        EXPECT_NE(all_said(one.notices).find("is not base64"), std::string::npos) << broken;
    }

    const Reading latin = read_contacts(fixture("ldif_latin1.ldif"), {});
    EXPECT_NE(all_said(latin.notices).find("8-bit text that is not UTF-8 (as LDIF's values must be) read as "
                                           "windows-1252 (the book's own; no other was declared or plainly "
                                           "detected) (3 value(s))"),
              std::string::npos)
        << all_said(latin.notices);
    const ImportReport people = to_entries(latin, {});
    ASSERT_EQ(people.entries.size(), 2u);
    EXPECT_EQ(people.entries[0].fields[Name], "Jürgen Müller");
    EXPECT_EQ(people.entries[1].fields[Name], "René Dupont");
    ImportOptions told;
    told.encoding = ImportOptions::Encoding::Named;
    told.charset = "iso-8859-15";
    EXPECT_NE(all_said(read_contacts(fixture("ldif_latin1.ldif"), told).notices)
                  .find("read as iso-8859-15 (as --encoding says)"),
              std::string::npos);
}

// Lines end at LF (a CR before it is no part of the line); a CR alone
// inside a value is part of the value, never the start of a line that is
// no attribute, which had stored "Custom 3: Custom" for a value of
// "Custom\rField 3". A file of CR line ends alone is still read.
TEST(Ldif, ACrInsideAValueIsPartOfIt)
{
    const ImportReport r = run("dn: cn=Ann\r\ncn: Ann\r\ncustom3: Custom\rField 3\r\r\nmail: a@x\r\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].fields[HomeEmail], "a@x");
    EXPECT_EQ(r.entries[0].fields[Notes], "Custom 3: Custom\r\nField 3");
    EXPECT_FALSE(said(r, "no attribute")) << all_said(r.notices);
    const ImportReport mac = run("dn: cn=Bo\rcn: Bo\rmobile: 2\r\rdn: cn=Cy\rcn: Cy\r");
    ASSERT_EQ(mac.entries.size(), 2u);
    EXPECT_EQ(mac.entries[0].fields[Mobile], "2");
}

// A file that holds no contacts is refused with what it held, whatever
// kind it is, so that no empty book is made of it; an organisation among
// people is counted as one.
TEST(Import, AFileOfNoContactsIsRefusedWithWhatItHeld)
{
    struct Empty {
        std::string bytes;
        ImportOptions options;
        std::string says;
    };
    ImportOptions columns;
    columns.columns = {"name", "home-phone"};
    for (const Empty& e : std::vector<Empty>{
             {fixture("ldif_organisations.ldif"), {}, "the LDIF holds 3 organisation records and 2 groups, no contacts"},
             {"dn: cn=Old\nchangetype: delete\n\ndn: cn=Friends\nobjectclass: groupOfNames\ncn: Friends\n", {},
              "the LDIF holds 1 record that changes a directory and 1 group, no contacts"},
             {fixture("csv_header_only.csv"), {}, "the CSV holds a header row alone, no contacts"},
             {"Name;Mobile Phone\r\n;\r\n;\r\n", {}, "the CSV holds a header row and 2 empty rows, no contacts"},
             {",\r\n", columns, "the CSV holds 1 empty row, no contacts"},
             {R"({"name": "Family", "entries": []})", {}, "the JSON export holds no entries, no contacts"}}) {
        try {
            read_contacts(e.bytes, e.options);
            ADD_FAILURE() << e.says;
        } catch (const ImportError& error) {
            EXPECT_NE(std::string(error.what()).find(e.says + "; nothing was written"), std::string::npos)
                << error.what();
        }
        EXPECT_THROW(each_contact(e.bytes, e.options, [](Contact&&) {}, [] {}), ImportError) << e.says;
    }
    const Reading some = read_contacts("dn: o=Acme\nobjectclass: organization\no: Acme\n\ndn: cn=Ann\ncn: Ann\n", {});
    EXPECT_EQ(some.contacts.size(), 1u);
    EXPECT_NE(all_said(some.notices).find("1 organisation record(s) skipped"), std::string::npos);
    EXPECT_EQ(all_said(some.notices).find("group"), std::string::npos) << all_said(some.notices);
}

// The summary's words for what the file's text is not: a value that says
// it is UTF-8 and is not is said to be so (not one of "no character set of
// its own"), and what it was read as.
TEST(Import, AValueThatDeclaresUtf8AndIsNotIsSaidToBeSo)
{
    const Reading r = read_contacts(v21("Ann", "NOTE;CHARSET=UTF-8:Caf\xE9 cr\xE8me\r\n"), {});
    const std::string said = all_said(r.notices);
    EXPECT_NE(said.find("1 value(s) declare CHARSET=UTF-8 but are not UTF-8: read as windows-1252 (the book's own"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("no character set of its own"), std::string::npos) << said;
    EXPECT_EQ(to_entries(r, {}).entries.at(0).fields[Notes], "Café crème");
}

// No control character of a file reaches the terminal through the
// summary: each is shown as its code point, a byte that is no UTF-8 as
// itself.
TEST(Import, TheSummaryShowsControlCharactersAsTheirCodes)
{
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {std::string("a\0b", 3), "aU+0000b"}, {"\x1B[31mred", "U+001B[31mred"}, {"tab\there", "tabU+0009here"},
             {"del\x7F", "delU+007F"}, {"c1\xC2\x9B", "c1U+009B"}, {"caf\xE9", "caf\\xE9"}, {"Łódź ✓", "Łódź ✓"}})
        EXPECT_EQ(printable(text), shown) << shown;
    using namespace std::string_literals;
    const std::string csv = "Name,Home Phone,Notes\r\n\x1B]0;owned\x07" "Ann\0,1,x\r\n"s;
    const ImportReport r = run(csv);
    const std::string said = all_said(r.notices);
    EXPECT_NE(said.find("U+001B]0;ownedU+0007Ann"), std::string::npos) << said;
    for (const std::string& lines : {said, all_said(r.unstorable)})
        for (char c : lines) EXPECT_FALSE((c > 0 && c < 0x20 && c != '\n') || c == '\0' || c == 0x7F) << int{c};
    try {
        read_contacts("Name\x01\r\nAnn\r\n", {});
        ADD_FAILURE();
    } catch (const ImportError& e) {
        EXPECT_EQ(std::string(e.what()).find('\x01'), std::string::npos) << e.what();
    }
}

// JSON that is no jCard is told as JSON, with what the tool reads; a
// jCard that does not parse is named by where, in the tool's own words.
TEST(Jcard, JsonThatIsNoJcardAndJsonThatFailsAreSaidSo)
{
    for (const std::string& json : {std::string(R"({"name": "Family", "people": []})"), std::string("[1, 2, 3]\n")}) {
        for (auto format : {ImportOptions::Format::Auto, ImportOptions::Format::Vcard}) {
            ImportOptions o;
            o.format = format;
            try {
                run(json, o);
                ADD_FAILURE() << json;
            } catch (const ImportError& e) {
                EXPECT_NE(std::string(e.what()).find("a JSON file, but no jCard"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("reads jCard, vCard, CSV and LDIF"), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(run("[Name],Home Phone\r\nAnn,1\r\n").entries.size(), 1u) << "a CSV may begin with a bracket";
    for (const auto& [bad, says] : std::vector<std::pair<std::string, std::string>>{
             {R"(["vcard", [["fn", {}, "text", "A"]])", "jCard 1 is not JSON: it ends before its last bracket, at line 1, column 36"},
             {"[\n [\"vcard\", [[\"fn\", {}, \"text\", \"A\"]]],\n [\"vcard\", [[\"fn\", {}, \"text\", \"B\"}]]\n]",
              "jCard 2 is not JSON: unexpected \"}\" at line 3, column 35"}}) {
        try {
            run(bad);
            ADD_FAILURE() << bad;
        } catch (const ImportError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
        }
    }
}

} // namespace

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/cipher.hpp"
#include "platform/rich_text_box.hpp"
#include "../support/slurp.hpp"
#include "../support/parsed_book.hpp"

namespace {

// An entry as a book holds it: the name as given, an empty field as
// "(None Entered)".
Entry held(std::vector<std::string> f)
{
    Entry e;
    for (std::size_t k = 0; k < kEntryFields; ++k)
        e.fields[k] = k < f.size() && (k == Name || !f[k].empty()) ? f[k] : k == Name ? "" : kNoneEntered;
    return e;
}

using zarnu::test::slurp;

const BookHeader kTripHeader{"Trip", "Ann", "", "01/01/2027", "10:00:00"};

// What each export of `book`, imported again, gives back; empty when every
// one gives the same book.
std::string round_trip_faults(const EntryTable& book)
{
    std::string faults;
    for (const ExportFormat& f : export_formats()) {
        const std::string text = f.book(kTripHeader, book);
        EntryTable back;
        try {
            back = run(text).entries;
        } catch (const ImportError& e) {
            faults += std::string(f.name) + ": refused: " + e.what() + "\n";
            continue;
        }
        if (back.size() != book.size()) {
            faults += std::string(f.name) + ": " + std::to_string(back.size()) + " entries of " +
                      std::to_string(book.size()) + "\n" + text + "\n";
            continue;
        }
        for (std::size_t i = 0; i < book.size(); ++i)
            for (std::size_t k = 0; k < kEntryFields; ++k)
                if (back[i].fields[k] != book[i].fields[k])
                    faults += std::string(f.name) + ": entry " + std::to_string(i + 1) + " " + kEntryFieldNames[k] +
                              " \"" + book[i].fields[k] + "\" came back as \"" + back[i].fields[k] + "\"\n" + text + "\n";
    }
    return faults;
}

// Books the program can hold, each of a shape an export has lost before:
// every export format, imported again, gives each back entry for entry.
struct TripCase {
    const char* name;
    EntryTable book;
};
void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrips : public ::testing::TestWithParam<TripCase> {};

TEST_P(RoundTrips, EveryExportReadsBackAsTheSameBook)
{
    EXPECT_EQ(round_trip_faults(GetParam().book), "");
}

INSTANTIATE_TEST_SUITE_P(Books, RoundTrips, ::testing::Values(
    TripCase{"sip_telephone_in_other", {held({"Ann", "+1 555 0100", "", "", "sip:ann@example.invalid"})}},
    TripCase{"im_and_xmpp_addresses_in_other",
             {held({"Bo", "", "", "", "im:bo@example.invalid"}), held({"Cy", "", "", "", "xmpp:cy@example.invalid"})}},
    TripCase{"an_email_in_other_with_the_email_fields_free", {held({"Di", "", "", "", "di@example.invalid"})}},
    TripCase{"an_email_in_other_beside_both",
             {held({"Ed", "", "", "", "e3@example.invalid", "", "", "e1@example.invalid", "e2@example.invalid"})}},
    TripCase{"an_empty_entry_among_others", {held({"Fay", "1"}), held({""}), held({"Gus", "2"})}},
    TripCase{"only_empty_entries", {held({""}), held({""})}},
    TripCase{"a_nameless_entry_with_an_email",
             {held({"", "", "", "", "", "", "", "nameless@example.invalid"}), held({"", "", "07700 900009"})}},
    TripCase{"a_name_with_title_and_suffix",
             {held({"Herr Franz M. Branntwein Dr."}), held({"Dr. Ann Smith"}), held({"Smith, John, Jr."})}},
    TripCase{"notes_with_breaks_and_marks",
             {held({"Hal", "", "", "", "", "", "", "", "", "a, b; c \\ \"d\"\r\n\r\nIM: xmpp:hal@example.invalid"})}},
    TripCase{"every_field", {held({"Smith, Ann", "1", "2", "3", "4", "5", "6", "a@x.invalid", "b@x.invalid", "n"})}}),
    [](const auto& info) { return std::string(info.param.name); });

// A telephone given as a URI of another kind (Android's own test card has
// a SIP one) stays a number of its kind: in Other when its field is taken,
// its scheme kept, never an e-mail address, out again as TEL.
TEST(Values, AUriTelephoneStaysATelephone)
{
    for (const std::string uri : {"sip:ann@example.invalid", "im:ann@example.invalid", "xmpp:ann@example.invalid"}) {
        const ImportReport in = run(crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=HOME:+1 555 0100\nTEL;TYPE=HOME:" +
                                         uri + "\nEND:VCARD\n"));
        ASSERT_EQ(in.entries.size(), 1u);
        const Entry& e = in.entries[0];
        EXPECT_EQ(e.fields[HomePhone], "+1 555 0100");
        EXPECT_EQ(e.fields[Other], uri);
        EXPECT_EQ(e.fields[HomeEmail], kNoneEntered);
        const std::string card = to_vcard(in.entries);
        EXPECT_NE(card.find("TEL;TYPE=VOICE:" + uri + "\r\n"), std::string::npos) << card;
        EXPECT_EQ(card.find("EMAIL"), std::string::npos) << card;
        const std::string csv = to_csv(in.entries);
        EXPECT_NE(csv.find("," + uri + ",,,,,,"), std::string::npos) << "in Other, not Other E-Mail: " << csv;
        EXPECT_EQ(nlohmann::json::parse(to_json(kTripHeader, in.entries))["entries"][0]["other_kind"], "phone");
        EXPECT_EQ(round_trip_faults(in.entries), "") << uri;
    }
    // A tel: URI is the number it holds.
    const ImportReport tel = run(crlf("BEGIN:VCARD\nVERSION:4.0\nFN:Bo\nTEL;VALUE=uri;TYPE=home:tel:+1-555-0101\n"
                                      "END:VCARD\n"));
    EXPECT_EQ(tel.entries.at(0).fields[HomePhone], "+1-555-0101");
}

// A name's title and suffix (N's fourth and fifth parts) are part of the
// name when it is composed; a full name, where the card has one, is the
// name, with the parts it leaves out in the notes. The export writes them
// back into N's own parts.
TEST(Names, TitlesAndSuffixesAreKept)
{
    struct Case {
        std::string input;
        std::string name;
        std::string alsoNamed; // the notes' line, or none
    };
    const Case cases[] = {
        {crlf("BEGIN:VCARD\nVERSION:2.1\nN:Branntwein;Franz;M.;Herr;Dr.\nEND:VCARD\n"), "Herr Franz M. Branntwein Dr.", ""},
        {crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Franz Branntwein\nN:Branntwein;Franz;M.;Herr;Dr.\nEND:VCARD\n"),
         "Franz Branntwein", "Also named: Herr Franz M. Branntwein Dr."},
        {crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Ann Smith\nN:Smith;Ann;;Ms.;\nEND:VCARD\n"), "Ann Smith", ""},
        {"Name Prefix,Given Name,Family Name,Name Suffix\r\nDr.,Ann,Smith,Jr.\r\n", "Dr. Ann Smith Jr.", ""},
        {crlf("BEGIN:VCARD\nVERSION:3.0\nN:;;;Dr.;\nEMAIL:dr@example.invalid\nEND:VCARD\n"), "dr@example.invalid", ""},
    };
    for (const Case& c : cases) {
        const ImportReport r = run(c.input);
        ASSERT_EQ(r.entries.size(), 1u) << c.input;
        EXPECT_EQ(r.entries[0].fields[Name], c.name) << c.input;
        const std::string& notes = r.entries[0].fields[Notes];
        if (c.alsoNamed.empty()) EXPECT_EQ(notes.find("Also named"), std::string::npos) << notes;
        else EXPECT_NE(notes.find(c.alsoNamed), std::string::npos) << notes;
    }
    struct Split {
        std::string name, family, given, prefix, suffix;
    };
    for (const Split& s : std::vector<Split>{{"Herr Franz M. Branntwein Dr.", "Branntwein", "Franz M.", "Herr", "Dr."},
                                             {"Dr. Ann Smith", "Smith", "Ann", "Dr.", ""},
                                             {"Smith, John, Jr.", "Smith", "John", "", "Jr."},
                                             {"Mrs Ruth Jones PhD", "Jones", "Ruth", "Mrs", "PhD"},
                                             {"Miss Marple", "Marple", "", "Miss", ""},
                                             {"Dr", "Dr", "", "", ""},
                                             {"Ann Smith", "Smith", "Ann", "", ""}}) {
        const VcardName n = vcard_name(s.name);
        EXPECT_EQ(std::vector<std::string>({n.family, n.given, n.prefix, n.suffix}),
                  std::vector<std::string>({s.family, s.given, s.prefix, s.suffix}))
            << s.name;
    }
    const std::string card = to_vcard({held({"Herr Franz M. Branntwein Dr."})});
    EXPECT_NE(card.find("\r\nN:Branntwein;Franz M.;;Herr;Dr.\r\n"), std::string::npos) << card;
}

// The book's own CSV is read as the entries it holds: an empty entry is a
// row of empty cells there, and an address in Other has its own column.
TEST(OwnExports, CsvRowsAreEntriesAsTheBookHeldThem)
{
    const std::string header = "Name,Home Phone,Mobile Phone,Work Phone,Other,Home Fax,Work Fax,Home E-Mail,"
                               "Work E-Mail,Other E-Mail,Notes\r\n";
    const ImportReport r = run(header + "Ann,1,,,,,,,,,\r\n,,,,,,,,,,\r\n,,,,,,,,,o@example.invalid,\r\n"
                                        "Bo,,,,555,,,,,b@example.invalid,note\r\n");
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[1], held({""}));
    EXPECT_EQ(r.entries[2], held({"", "", "", "", "o@example.invalid"})) << "no name made from the address";
    // Beside a number in Other (a hand's edit), the address goes to the notes.
    EXPECT_EQ(r.entries[3], held({"Bo", "", "", "", "555", "", "", "", "", "note\r\nAlso: Other E-Mail b@example.invalid"}));
    // Another program's CSV: a row of empty cells is no contact.
    const ImportReport other = run("Name,Phone\r\nAnn,1\r\n,\r\n");
    EXPECT_EQ(other.entries.size(), 1u);
    EXPECT_TRUE(said(other, "1 empty row(s) skipped"));
}

TEST(OwnExports, JsonIsReadAsTheEntriesItHolds)
{
    const EntryTable book = {held({"Ann", "1", "", "", "a@example.invalid"}), held({""})};
    const ImportReport r = run(to_json(kTripHeader, book));
    EXPECT_EQ(r.entries, book);
    // One entry file's JSON, with no notes (an entry file of nine fields).
    const ImportReport one = run(entry_to_json({"Bo", "2", "", "", "", "", "", "", ""}));
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries[0], held({"Bo", "2"}));
    for (const auto& [bad, says] : std::vector<std::pair<std::string, std::string>>{
             {R"({"name": "B", "entries": [{"name": "A", "home_phone": )", "cut short"},
             {R"({"name": "B", "entries": {"name": "A"}})", "\"entries\" is not a list"},
             {R"({"entries": [{"name": "A", "home_phone": 5}]})", "entry 1: \"home_phone\" is not text"}}) {
        try {
            run(bad);
            ADD_FAILURE() << bad;
        } catch (const ImportError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

// Dates in numbers in one form, from every format's way of writing them.
TEST(Values, DatesAreWrittenOneWay)
{
    const std::pair<std::string, std::string> cases[] = {
        {crlf("BEGIN:VCARD\nVERSION:4.0\nFN:A\nBDAY;VALUE=DATE:19800229\nEND:VCARD\n"), "Birthday: 1980-02-29"},
        {crlf("BEGIN:VCARD\nVERSION:4.0\nFN:A\nBDAY:--0229\nEND:VCARD\n"), "Birthday: --02-29"},
        {crlf("BEGIN:VCARD\nVERSION:4.0\nFN:A\nANNIVERSARY:20000304T120000Z\nEND:VCARD\n"),
         "Anniversary: 20000304T120000Z"},
        {"Name,Birth Year,Birth Month,Birth Day\r\nA,1980,2,9\r\n", "Birthday: 1980-02-09"},
        {"dn: cn=A\ncn: A\nbirthmonth: 2\nbirthday: 9\n", "Birthday: --02-09"},
    };
    for (const auto& [input, line] : cases) {
        const ImportReport r = run(input);
        ASSERT_EQ(r.entries.size(), 1u) << input;
        EXPECT_EQ(r.entries[0].fields[Notes], line) << input;
    }
}

// One Thunderbird address book in the four formats Thunderbird exports it
// in (its vCard 4.0, LDIF, CSV and tab-separated text, each as Thunderbird
// writes them): the four give one book, its custom fields in the notes.
const std::string kThunderbirdCsv =
    "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,Work Phone,Home Phone,"
    "Fax Number,Pager Number,Mobile Number,Home Address,Home Address 2,Home City,Home State,Home ZipCode,"
    "Home Country,Work Address,Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,"
    "Department,Organization,Web Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,"
    "Custom 4,Notes\n"
    "Ann,Smith,Ann Smith,Annie,ann@example.org,ann.work@example.com,,01632 960001,01632 960002,01632 960003,"
    "01632 960004,07700 900001,1 High Street,,Bath,Somerset,BA1 1AA,UK,2 Low Road,,Bristol,,BS1 1AA,UK,Engineer,"
    "Research,Acme Ltd,https://acme.example/ann,https://ann.example,1980,2,29,Blue,Tea,,Member 42,"
    "\"Met at the conference\nlikes tea\"\n"
    "Bo,Jones,Bo Jones,,bo@example.net,,,,,,,07700 900002,,,,,,,,,,,,,,,,,,,,,,,Bring cake,,\n";

std::string tabs_for_commas(std::string text)
{
    std::replace(text.begin(), text.end(), ',', '\t');
    return text;
}

const std::string kThunderbirdBookLdif =
    "dn: cn=Ann Smith,mail=ann@example.org\nobjectclass: top\nobjectclass: person\n"
    "objectclass: organizationalPerson\nobjectclass: inetOrgPerson\nobjectclass: mozillaAbPersonAlpha\n"
    "givenName: Ann\nsn: Smith\ncn: Ann Smith\nmozillaNickname: Annie\nmail: ann@example.org\n"
    "mozillaSecondEmail: ann.work@example.com\nmodifytimestamp: 1767225600\ntelephoneNumber: 01632 960001\n"
    "homePhone: 01632 960002\nfacsimiletelephonenumber: 01632 960003\npager: 01632 960004\n"
    "mobile: 07700 900001\nmozillaHomeStreet: 1 High Street\nmozillaHomeLocalityName: Bath\n"
    "mozillaHomeState: Somerset\nmozillaHomePostalCode: BA1 1AA\nmozillaHomeCountryName: UK\n"
    "street: 2 Low Road\nl: Bristol\npostalCode: BS1 1AA\nc: UK\ntitle: Engineer\nou: Research\no: Acme Ltd\n"
    "mozillaWorkUrl: https://acme.example/ann\nmozillaHomeUrl: https://ann.example\nbirthyear: 1980\n"
    "birthmonth: 2\nbirthday: 29\nmozillaCustom1: Blue\nmozillaCustom2: Tea\nmozillaCustom4: Member 42\n"
    "description:: TWV0IGF0IHRoZSBjb25mZXJlbmNlCmxpa2VzIHRlYQ==\n\n"
    "dn: cn=Bo Jones,mail=bo@example.net\nobjectclass: top\nobjectclass: person\n"
    "objectclass: organizationalPerson\nobjectclass: inetOrgPerson\nobjectclass: mozillaAbPersonAlpha\n"
    "givenName: Bo\nsn: Jones\ncn: Bo Jones\nmail: bo@example.net\nmodifytimestamp: 1767225600\n"
    "mobile: 07700 900002\nmozillaCustom3: Bring cake\n\n";

const std::string kThunderbirdVcard = crlf(
    "BEGIN:VCARD\nVERSION:4.0\nN:Smith;Ann;;;\nFN:Ann Smith\nNICKNAME:Annie\nEMAIL;PREF=1:ann@example.org\n"
    "EMAIL:ann.work@example.com\nTEL;TYPE=work;VALUE=TEXT:01632 960001\nTEL;TYPE=home;VALUE=TEXT:01632 960002\n"
    "TEL;TYPE=fax;VALUE=TEXT:01632 960003\nTEL;TYPE=pager;VALUE=TEXT:01632 960004\n"
    "TEL;TYPE=cell;VALUE=TEXT:07700 900001\nNOTE:Met at the conference\\nlikes tea\nBDAY;VALUE=DATE:19800229\n"
    "ADR;TYPE=home:;;1 High Street;Bath;Somerset;BA1 1AA;UK\nADR;TYPE=work:;;2 Low Road;Bristol;;BS1 1AA;UK\n"
    "URL;TYPE=work;VALUE=URL:https://acme.example/ann\nURL;TYPE=home;VALUE=URL:https://ann.example\n"
    "TITLE:Engineer\nORG:Acme Ltd;Research\nX-CUSTOM1;VALUE=TEXT:Blue\nX-CUSTOM2;VALUE=TEXT:Tea\n"
    "X-CUSTOM4;VALUE=TEXT:Member 42\nUID:5b1f5e60-0c8a-4a4b-9d3e-1a2b3c4d5e6f\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:4.0\nFN:Bo Jones\nN:Jones;Bo;;;\nEMAIL;PREF=1:bo@example.net\n"
    "TEL;TYPE=cell;VALUE=TEXT:07700 900002\nX-CUSTOM3;VALUE=TEXT:Bring cake\n"
    "UID:8c2d6f71-1d9b-4b5c-8e4f-2b3c4d5e6f70\nEND:VCARD\n");

TEST(Thunderbird, ItsFourExportsGiveOneBook)
{
    const EntryTable expected = {
        held({"Ann Smith", "01632 960002", "07700 900001", "01632 960001", "01632 960004", "01632 960003", "",
              "ann@example.org", "ann.work@example.com",
              "Met at the conference\r\nlikes tea\r\nNickname: Annie\r\nOrganisation: Acme Ltd, Research\r\n"
              "Title: Engineer\r\nHome address: 1 High Street, Bath, Somerset, BA1 1AA, UK\r\n"
              "Work address: 2 Low Road, Bristol, BS1 1AA, UK\r\nBirthday: 1980-02-29\r\n"
              "Work web page: https://acme.example/ann\r\nWeb page: https://ann.example\r\nCustom 1: Blue\r\n"
              "Custom 2: Tea\r\nCustom 4: Member 42"}),
        held({"Bo Jones", "", "07700 900002", "", "", "", "", "bo@example.net", "", "Custom 3: Bring cake"})};
    for (const auto& [format, text] :
         {std::pair<const char*, std::string>{"LDIF", kThunderbirdBookLdif}, {"vCard", kThunderbirdVcard},
          {"CSV", kThunderbirdCsv}, {"tab-separated", tabs_for_commas(kThunderbirdCsv)}}) {
        const ImportReport r = run(text);
        EXPECT_EQ(r.entries, expected) << format;
        EXPECT_FALSE(said(r, "Custom")) << format << ": the custom fields are named as left out";
        EXPECT_EQ(round_trip_faults(r.entries), "") << format;
    }
}

// Every contacts file of the project's fixtures and examples, imported as
// zarnu-book imports it, and every book of the examples: each export of
// each, imported again, gives the same book.
// The fixtures expected.json says the import refuses, as holding no contacts.
std::set<std::string> refused_fixtures()
{
    std::set<std::string> out;
    const auto expected = nlohmann::json::parse(slurp(std::filesystem::path(ZARNU_CONTACT_FIXTURES) / "expected.json"));
    for (const auto& [file, says] : expected.items())
        if (says.is_object() && says.contains("refused")) out.insert(file);
    return out;
}

TEST(Exports, EveryFixtureAndExampleReadsBackAsTheSameBook)
{
    const std::filesystem::path root = ZARNU_SOURCE_DIR;
    std::size_t files = 0;
    for (const auto& folder : {root / "tests" / "fixtures" / "contacts", root / "examples"}) {
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const auto ext = item.path().extension();
            const std::string bytes = slurp(item.path());
            ImportOptions options;
            options.unstorable = ImportOptions::Unstorable::Replace;
            if (ext == ".vcf" || ext == ".csv") {
                if (item.path().filename() == "plain.csv") options.columns = {"name", "home-phone", "notes"};
                // A fixture of no contacts is refused, and tested as such by own_corpus.
                if (refused_fixtures().count(item.path().filename().string())) continue;
                const ImportReport r = run(bytes, options);
                EXPECT_EQ(round_trip_faults(r.entries), "") << item.path();
                ++files;
            } else if (ext == ".qdl" || ext == ".qdn") {
                RichTextBox box;
                box.LoadFile(item.path().string());
                std::string plain;
                ASSERT_EQ(decipher(box.Text(), plain), CipherStatus::Ok) << item.path();
                if (ext == ".qdl") {
                    const auto book = test::parsed_book(plain);
                    ASSERT_TRUE(book) << item.path();
                    EXPECT_EQ(round_trip_faults(book->entries), "") << item.path();
                } else {
                    const auto fields = test::entry_elements(plain);
                    ASSERT_TRUE(fields) << item.path();
                    for (const ExportFormat& f : export_formats()) {
                        const ImportReport r = run(f.entry(*fields));
                        ASSERT_EQ(r.entries.size(), 1u) << f.name;
                        for (std::size_t k = 0; k < fields->size(); ++k)
                            EXPECT_EQ(r.entries[0].fields[k], (*fields)[k]) << f.name << " field " << k;
                    }
                }
                ++files;
            }
        }
    }
    EXPECT_GE(files, 10u);
}

} // namespace

namespace {

// Inside a record, a comment's folded lines are the comment's, never the
// attribute's before it; and a record that is a person as well as an
// organisation (a firm's front desk, a sole trader) is a contact: only one
// that is no person is taken for a group or a folder of the directory.
TEST(Ldif, CommentsAndKindsInsideARecord)
{
    struct Case {
        const char* name;
        std::string ldif;
        std::vector<std::vector<std::pair<F, std::string>>> entries; // each entry's fields
    };
    const std::string ann = "dn: cn=Ann Smith\nobjectclass: top\nobjectclass: person\n";
    const Case cases[] = {
        {"AFoldedCommentAfterAValue",
         ann + "cn: Ann Smith\ntelephoneNumber: 01632 960001\n# a comment, folded\n  onto a second line\n"
               "mail: ann@example.org\n",
         {{{Name, "Ann Smith"}, {WorkPhone, "01632 960001"}, {HomeEmail, "ann@example.org"}}}},
        {"AFoldedCommentAfterTheName", ann + "cn: Ann Smith\n# said of\n  the name\nhomePhone: 1\n",
         {{{Name, "Ann Smith"}, {HomePhone, "1"}}}},
        {"AFoldedValueAfterAComment", ann + "cn: Ann Smith\n# a comment\n  folded\ndescription: one\n  two\n",
         {{{Name, "Ann Smith"}, {Notes, "one two"}}}},
        {"APersonAndAnOrganisation",
         "dn: cn=Acme Front Desk\nobjectclass: top\nobjectclass: person\nobjectclass: organization\n"
         "cn: Acme Front Desk\no: Acme\ntelephoneNumber: 01632 960100\n",
         {{{Name, "Acme Front Desk"}, {WorkPhone, "01632 960100"}}}},
        {"AnOrganisationalPersonInAUnit",
         "dn: cn=Bo Lee\nobjectclass: organizationalPerson\nobjectclass: organizationalUnit\ncn: Bo Lee\n"
         "mobile: 07700 900002\n",
         {{{Name, "Bo Lee"}, {Mobile, "07700 900002"}}}},
        {"AnOrganisationAlone", "dn: o=Acme\nobjectclass: top\nobjectclass: organization\no: Acme\n\n" + ann +
                                    "cn: Ann Smith\n",
         {{{Name, "Ann Smith"}}}},
    };
    for (const Case& c : cases) {
        const ImportReport r = run(crlf(c.ldif));
        EXPECT_EQ(r.entries.size(), c.entries.size()) << c.name;
        if (r.entries.size() != c.entries.size()) continue;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            for (const auto& [field, text] : c.entries[i])
                EXPECT_EQ(r.entries[i].fields[static_cast<std::size_t>(field)], text) << c.name << ", field " << field;
            for (const std::string& f : r.entries[i].fields)
                EXPECT_EQ(f.find("second line"), std::string::npos) << c.name << ": the comment in " << f;
        }
    }
}

} // namespace
