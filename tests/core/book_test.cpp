/*
 * Builds the '~'-joined text of a book, five header fields followed by ten fields for an entry,
 * and reads it back through the support parser. Most of the book tests compare what comes back
 * with what went in, or check which element counts make a book or an entry at all. The field tests
 * at the end settle which characters may be stored, because a '~' inside a field would read as a
 * separator and a character the cipher cannot shift could not be written.
 */
#include <gtest/gtest.h>

#include "core/book.hpp"
#include "core/split.hpp"
#include "core/cipher.hpp"
#include "core/utf8.hpp"
#include "../support/parsed_book.hpp"

#include <random>

using namespace zarnu;

namespace {

// The password is empty, so a text made with this header has two separators side by side,
// "Ann~~22/12/2026", and an empty element in its middle.
const BookHeader kHeader{"Family", "Ann", "", "22/12/2026", "10:00:00"};

// Gives each field its own value, "Bob", "Bob-1" up to "Bob-9", so a lost or swapped field shows
// in a comparison. An empty name leaves only field 0 empty: the others become "-1" to "-9".
Entry entry(const std::string& name)
{
    Entry e;
    e.fields[0] = name;
    for (std::size_t k = 1; k < kEntryFields; ++k) e.fields[k] = name + "-" + std::to_string(k);
    return e;
}

TEST(BookText, HeaderOnly)
{
    const std::string text = book_text(kHeader, {});
    EXPECT_EQ(text, "Family~Ann~~22/12/2026~10:00:00");
    const auto parsed = zarnu::test::parsed_book(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header, kHeader);
    EXPECT_TRUE(parsed->entries.empty());
    EXPECT_EQ(parsed->header.Password, "") << "empty password reads back empty";
}

TEST(BookText, RoundTripsEntriesInOrder)
{
    // The empty name in the middle puts "Bob-9~~-1" in the text. A reader that merged neighbouring
    // separators would shift every later field by one.
    const EntryTable entries{entry("Bob"), entry(""), entry("Cy")};
    const auto parsed = zarnu::test::parsed_book(book_text(kHeader, entries));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->entries, entries);
    EXPECT_EQ(parsed->entries[1].fields[0], "") << "empty name kept";
}

TEST(BookText, TrailingIncompleteGroupIsDropped)
{
    // Two whole entries make 25 elements, and k more leave a remainder of 1 to 9. A tenth would
    // complete a third entry, so the loop stops at 9.
    for (int k = 1; k < 10; ++k) {
        std::string text = book_text(kHeader, {entry("A"), entry("B")});
        for (int i = 0; i < k; ++i) text += "~x";
        const auto parsed = zarnu::test::parsed_book(text);
        ASSERT_TRUE(parsed) << k;
        EXPECT_EQ(parsed->entries.size(), 2u) << k;
    }
}

TEST(BookText, FewerThanFiveElementsIsNoBook)
{
    EXPECT_FALSE(zarnu::test::parsed_book("a~b~c~d"));
    EXPECT_FALSE(zarnu::test::parsed_book(""));
    // One element without a separator, and one character longer than the longest text that splits.
    EXPECT_FALSE(zarnu::test::parsed_book(std::string(32766, 'a')));
}

TEST(EntryText, LastEmptyFieldReadsAsNineElements)
{
    Entry e = entry("Bob");
    // The text ends in its ninth separator, and the nothing after it is not counted as an element.
    // A reader of entries must therefore take nine elements as a whole entry with an empty last
    // field.
    e.fields[9] = "";
    const std::string text = entry_text(e);
    EXPECT_EQ(text.back(), '~');
    const auto parsed = zarnu::test::entry_elements(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 9u);
    EXPECT_EQ((*parsed)[8], "Bob-8");
}

TEST(EntryText, AllEmptyFieldsAreNineSeparators)
{
    EXPECT_EQ(entry_text(Entry{}), std::string(9, '~'));
    const auto parsed = zarnu::test::entry_elements(std::string(9, '~'));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 9u);
}

TEST(EntryText, OtherElementCountsAreRefused)
{
    // A book with one entry has 15 elements and "a~b" has two; only nine or ten pass as an entry.
    EXPECT_FALSE(zarnu::test::entry_elements(book_text(kHeader, {entry("A")})));
    EXPECT_FALSE(zarnu::test::entry_elements("a~b"));
    const auto ten = zarnu::test::entry_elements(entry_text(entry("A")));
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->size(), 10u);
}

TEST(Fields, StorableRules)
{
    EXPECT_TRUE(is_storable_field("Ann O'Neil, 12 € -> ok"));
    EXPECT_TRUE(is_storable_field(""));
    EXPECT_FALSE(is_storable_field("a~b"));
    EXPECT_FALSE(is_storable_field("Жук"));
    EXPECT_FALSE(is_storable_field("caf\xC3")) << "a cut sequence";
    EXPECT_FALSE(is_storable_field("\xE2\x82\xAC\x80")) << "a stray continuation after a euro sign";
    EXPECT_TRUE(is_storable_field("\xE2\x82\xAC\xE2\x82\xAC"));
}

// The byte-wise check agrees with decoding the whole text, on texts made of
// the pieces where they could differ: ASCII, storable and unstorable
// sequences, and the bytes of broken ones.
TEST(Fields, StorableAgreesWithDecodingTheWholeText)
{
    // Broken pieces can join into whole characters: "\xC3" followed by "\x80" is a storable
    // letter, while "\xE2\x82" followed by "\xBF" is a character outside the code page. "\xC3\xBF"
    // has code 255, which leaves no room for the shift.
    const std::vector<std::string> pieces = {"a", "~", "\xC3\xA9", "\xE2\x82\xAC", "\xC5\x92", "\xD0\x96",
                                             "\xF0\x9F\x98\x80", "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0",
                                             "\xFF", "\xC3\xBF", "\x01", "\x7F", "\xED\xA0\x80"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261224);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        // The slow reference answer: broken bytes decode to U+FFFD, which has no code in the code
        // page, so they count as unstorable. A text of no pieces stays true, as an empty field is
        // storable.
        bool whole = true;
        for (char32_t cp : to_u32(text))
            if (cp == U'~' || !is_encipherable(cp)) whole = false;
        ASSERT_EQ(is_storable_field(text), whole) << testing::PrintToString(text);
    }
}

} // namespace
