// The one way a field list goes to a file and back: what each kind of file
// comes back as, what each failure says, and the messages the program shows
// for the cipher's.
#include <gtest/gtest.h>

#include <map>

#include "core/cipher.hpp"
#include "core/field_file.hpp"
#include "../support/memory_store.hpp"
#include "../support/recording_messages.hpp"

using namespace zarnu;

namespace {

// Holds a store and a message recorder that Google Test builds afresh for each test, so one test's
// files and messages cannot reach another. The parameterized suites below derive from it for the
// same reason.
class FieldFiles : public ::testing::Test {
protected:
    test::MemoryStore store;
    test::RecordingMessages messages;
};

TEST_F(FieldFiles, ACipheredListGoesOutShiftedAndComesBackSplit)
{
    ASSERT_TRUE(write_field_file(store, "f", {"Bob", "555"}, Cipher::Shift).ok());
    // The literal is split because a hex escape takes in every hex digit after it: written as one,
    // the three sixes would join the escape. Each character goes up by one, the separator too: "~"
    // (0x7E) is stored as 0x7F and "555" as "666".
    EXPECT_EQ(store.files["f"], "Cpc\x7f"
                                "666");
    const FieldFile back = read_field_file(store, "f", Cipher::Shift);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.text, "Bob~555");
    EXPECT_EQ(back.fields, (std::vector<std::string>{"Bob", "555"}));
}

TEST_F(FieldFiles, APlainListIsStoredAsTyped)
{
    // The list goes under Cipher::None, so the bytes in the store are the joined text itself.
    ASSERT_TRUE(write_field_file(store, "na", {"Ann", "Bob"}, Cipher::None).ok());
    EXPECT_EQ(store.files["na"], "Ann~Bob");
    ASSERT_TRUE(write_field_file(store, "empty", {}, Cipher::None).ok());
    const FieldFile back = read_field_file(store, "empty", Cipher::None);
    ASSERT_TRUE(back.ok()) << "an empty plain list is a list of one empty name";
    EXPECT_EQ(back.fields, std::vector<std::string>{""});
}

struct ReadCase {
    const char* name;
    // A missing file and an empty one must stay apart: the first is Unreadable and shows nothing,
    // the second is Empty and has a message.
    std::optional<std::string> stored; // nullopt: no such file
    ReadProblem problem;
    const char* message; // what tell_cipher_problem shows, "" for nothing
};

// Google Test finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface and not TestWithParam, which derives from ::testing::Test itself and
// would give the class that base twice.
class FieldFileRead : public FieldFiles, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FieldFileRead, SaysWhatWentWrongAndTellsOnlyTheCiphersProblems)
{
    if (GetParam().stored) store.files["f"] = *GetParam().stored;
    const FieldFile f = read_field_file(store, "f", Cipher::Shift);
    EXPECT_EQ(f.problem, GetParam().problem);
    EXPECT_TRUE(f.fields.empty() || f.ok()) << "a failed read gives no fields";
    // The return value says whether a message was shown, so it must agree with the table's text
    // being empty or not.
    EXPECT_EQ(tell_cipher_problem(messages, f.problem), *GetParam().message != '\0');
    // Compares the whole list of messages, so a second message, or one where none is due, fails
    // too.
    EXPECT_EQ(messages.texts(), *GetParam().message ? std::vector<std::string>{GetParam().message}
                                                    : std::vector<std::string>{});
}

// Each case stops the read at a later step: finding the file, having any text, deciphering,
// splitting. The zero byte has no character one below it to go back to. The 40000 "b" decipher
// well enough, but the result is longer than the split takes.
INSTANTIATE_TEST_SUITE_P(
    Files, FieldFileRead,
    ::testing::Values(ReadCase{"missing", std::nullopt, ReadProblem::Unreadable, ""},
                      ReadCase{"empty", std::string(), ReadProblem::Empty,
                               "You must first Type In something To Decrypt"},
                      ReadCase{"undecipherable", std::string("a") + '\0', ReadProblem::Undecipherable, ""},
                      ReadCase{"too_long_to_split", std::string(40000, 'b'), ReadProblem::Unsplittable, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldFiles, AMissingFileSaysWhy)
{
    EXPECT_EQ(read_field_file(store, "nowhere", Cipher::None).reason, "There is no file of that name.");
}

TEST_F(FieldFiles, ASplitErrorCarriesItsNumberAndTheSplittersSeamIsUsed)
{
    store.files["f"] = "a~b";
    FieldSplitter splitter(messages);
    // Stands in for the real split and reports error 7 whatever the text. "a~b" would split
    // without trouble, so the failure can come only from the splitter handed to the read.
    splitter.setSplitter([](std::string&, const std::string&, std::vector<std::string>&, std::int16_t&) {
        return std::int16_t{7};
    });
    const FieldFile f = read_field_file(store, "f", Cipher::None, splitter);
    EXPECT_EQ(f.problem, ReadProblem::Unsplittable);
    EXPECT_EQ(f.splitError, 7);
    // The read records the number without showing it; the message appears only once tell is called
    // with that number below.
    EXPECT_TRUE(messages.shown.empty()) << "the caller tells";
    splitter.tell(f.splitError);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error n°7\r\nOut of memory");
    EXPECT_EQ(messages.shown[0].title, "Error");
}

struct WriteCase {
    const char* name;
    std::vector<std::string> fields;
    Cipher cipher;
    bool full;
    WriteProblem problem;
    const char* message;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class FieldFileWrite : public FieldFiles, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FieldFileWrite, AFailedWriteLeavesTheFileAsItWas)
{
    // The earlier content is what shows that a refused write did not touch the file, neither
    // emptying it nor leaving part of the new text.
    store.files["f"] = "before";
    store.full = GetParam().full;
    const WrittenFile f = write_field_file(store, "f", GetParam().fields, GetParam().cipher);
    EXPECT_EQ(f.problem, GetParam().problem);
    EXPECT_EQ(store.files["f"], "before");
    tell_cipher_problem(messages, f.problem);
    EXPECT_EQ(messages.texts(), *GetParam().message ? std::vector<std::string>{GetParam().message}
                                                    : std::vector<std::string>{});
    // Only a failure of the store has its reason checked here; the other problems are told apart
    // by their code and message.
    if (f.problem == WriteProblem::Unwritable) {
        EXPECT_EQ(f.reason, "The disk is full.");
    }
}

// An empty list is refused only under the shift cipher; under Cipher::None it is written as an
// empty file. 32766 characters are one too many under either cipher, so the length limit does not
// hang on the enciphering.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldFileWrite,
    ::testing::Values(
        WriteCase{"unencipherable", {"ok ÿ"}, Cipher::Shift, false, WriteProblem::Unencipherable,
                  "This text is unencryptible."},
        WriteCase{"nothing_to_encipher", {}, Cipher::Shift, false, WriteProblem::NothingToWrite,
                  "You must first Type In something To Encrypt"},
        WriteCase{"too_long_to_read_again", {std::string(32766, 'x')}, Cipher::Shift, false, WriteProblem::TooLong,
                  ""},
        WriteCase{"too_long_plain", {std::string(32766, 'x')}, Cipher::None, false, WriteProblem::TooLong, ""},
        WriteCase{"disk_full", {"a", "b"}, Cipher::Shift, true, WriteProblem::Unwritable, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A list whose last field is empty is closed by one "~" more, so that the
// split, which takes a text's last "~" as its end, gives back every field;
// any other list is stored as joined.
TEST_F(FieldFiles, EveryListReadsBackWholeWhateverItsLastField)
{
    // {"Bob", ""} joins to "Bob~"; the split would take that "~" as the end and lose the empty
    // field, so one more is added: "Bob~~". Ten empty fields have nine separators and the closing
    // one, ten in all. The last row has a book's shape, five header fields and ten of an entry:
    // nine separators follow "P0", then the closing one.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Bob", "555"}, "Bob~555"},
        {{"Bob", ""}, "Bob~~"},
        {{"Bob", "", ""}, "Bob~~~"},
        {{""}, "~"},
        {{"", ""}, "~~"},
        {std::vector<std::string>(10), std::string(10, '~')},
        {{"Family", "Ann", "", "d", "t", "P0", "", "", "", "", "", "", "", "", ""}, "Family~Ann~~d~t~P0" + std::string(10, '~')},
    };
    for (const auto& [fields, text] : cases) {
        SCOPED_TRACE(text);
        // The text read back is the deciphered one, so the same expectation holds for both
        // ciphers.
        for (const Cipher cipher : {Cipher::None, Cipher::Shift}) {
            ASSERT_TRUE(write_field_file(store, "f", fields, cipher).ok());
            const FieldFile back = read_field_file(store, "f", cipher);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(back.text, text);
            EXPECT_EQ(back.fields, fields);
        }
    }
}

// What a split would give back otherwise is never written: a field holding
// the separator, or bytes that are not UTF-8 (which the split reads as
// replacement characters), named by its place.
TEST_F(FieldFiles, AListThatWouldReadBackOtherwiseIsNotWritten)
{
    store.files["f"] = "before";
    // "b~c" would come back as two fields, making four of three. "\xC3" opens a two-byte UTF-8
    // sequence that never ends. The bad field is the second in both lists, counted from one, as
    // the reason names it.
    for (const auto& fields : {std::vector<std::string>{"a", "b~c", "d"}, std::vector<std::string>{"a", "b\xC3"}}) {
        const WrittenFile f = write_field_file(store, "f", fields, Cipher::None);
        EXPECT_EQ(f.problem, WriteProblem::Unstorable);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the reason is left open.
        EXPECT_EQ(f.reason.rfind("Field 2 would not be read back as it is", 0), 0U) << f.reason;
        EXPECT_EQ(store.files["f"], "before");
        EXPECT_TRUE(tell_write_problem(messages, f, {"too long", "The entry could not be saved."}));
        // Takes the last message because the recorder keeps the one from the first list when the
        // second is tried. The general text comes first, then the reason on a new line.
        EXPECT_EQ(messages.shown.back().text, "The entry could not be saved.\r\n" + f.reason);
    }
}

TEST_F(FieldFiles, TheLongestTextThatSplitsAgainIsWritten)
{
    // The upper edge: 32765 characters pass, while the write cases above refuse 32766.
    EXPECT_TRUE(write_field_file(store, "f", {std::string(32765, 'x')}, Cipher::Shift).ok());
}

} // namespace

namespace {

// The header of a stored book, read without deciphering what follows it:
// an entry part that is not even decipherable leaves the header readable.
TEST(PeekHeader, ReadsTheHeaderAloneFromTheStoredText)
{
    using zarnu::BookHeader;
    const BookHeader locked{"Secret", "Bea", "pw", "01/02/2026", "09:08:07"};
    std::string stored;
    ASSERT_EQ(zarnu::encipher(zarnu::book_text(locked, {}), stored), zarnu::CipherStatus::Ok);
    EXPECT_EQ(zarnu::peek_book_header(stored), locked);

    // One entry of ten filled fields follows the same header, so the header must end after its
    // fifth field and not at the end of the text.
    std::string withEntries;
    zarnu::Entry e;
    e.fields.fill("x");
    ASSERT_EQ(zarnu::encipher(zarnu::book_text(locked, {e}), withEntries), zarnu::CipherStatus::Ok);
    EXPECT_EQ(zarnu::peek_book_header(withEntries), locked);
    // Past the header, bytes the cipher cannot take back: never looked at.
    EXPECT_EQ(zarnu::peek_book_header(withEntries + std::string(1, '\0')), locked);

    // Three fields are fewer than the five of a header, so there is no header to give, and an
    // empty text has none either.
    std::string notABook;
    ASSERT_EQ(zarnu::encipher("only~three~fields", notABook), zarnu::CipherStatus::Ok);
    EXPECT_EQ(zarnu::peek_book_header(notABook), std::nullopt);
    EXPECT_EQ(zarnu::peek_book_header(""), std::nullopt);
}

} // namespace

namespace {

// The elements of a stored text, counted as the split counts them, without
// deciphering: a book's 5 + 10n, an entry file's 9 or 10.
TEST(PeekElements, CountsAsTheSplitDoes)
{
    const zarnu::BookHeader h{"B", "U", "pw", "01/02/2026", "09:08:07"};
    zarnu::Entry e;
    e.fields.fill("x");
    zarnu::Entry noNotes = e;
    // With its last field empty, the entry's text ends in a "~" that the split takes as the end,
    // so it counts nine elements, not ten.
    noNotes.fields[9] = "";
    for (const std::string& plain :
         {zarnu::book_text(h, {}), zarnu::book_text(h, {e, e}), zarnu::entry_text(e), zarnu::entry_text(noNotes),
          std::string("one"), std::string("a~~b~")}) {
        std::string stored;
        ASSERT_EQ(zarnu::encipher(plain, stored), zarnu::CipherStatus::Ok);
        // The expected count comes from splitting the plain text, so the two ways of counting are
        // held to each other. Two entries give 5 + 20 = 25, and "a~~b~" gives 3: the empty middle
        // counts, the final "~" opens nothing.
        EXPECT_EQ(zarnu::peek_element_count(stored), zarnu::split_fields(plain)->size()) << plain;
    }
    // Nothing stored counts as no elements, unlike an empty plain file read as a list, which gives
    // one empty field.
    EXPECT_EQ(zarnu::peek_element_count(""), 0u);
}

} // namespace
