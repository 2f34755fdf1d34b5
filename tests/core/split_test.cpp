/*
 * Checks how a text is cut at a separator and joined again, and where the cut gives up. The local
 * split() works on a copy and expects success, for tests that compare elements alone; the others
 * call split_text directly to see the changed text, the running count or the error result. The
 * last test leaves texts aside and checks what FieldSplitter shows through a recording message
 * box.
 */
#include <gtest/gtest.h>

#include "core/split.hpp"
#include "../support/recording_messages.hpp"
#include "../support/test_names.hpp"

using namespace zarnu;

namespace {

std::vector<std::string> split(const std::string& text)
{
    std::string copy = text;
    std::vector<std::string> elements;
    std::int16_t count = 0;
    EXPECT_EQ(split_text(copy, "~", elements, count), 0);
    EXPECT_EQ(static_cast<std::size_t>(count), elements.size());
    return elements;
}

struct SplitCase {
    std::string text;
    std::vector<std::string> elements;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTheElements)
{
    EXPECT_EQ(split(GetParam().text), GetParam().elements);
}

// Once the text ends in a separator, there are as many elements as separators: "a~b" and "a~b~"
// both come to two, and "~~" to two empty ones.
INSTANTIATE_TEST_SUITE_P(Split, SplitTable,
    ::testing::Values(SplitCase{"a~b", {"a", "b"}}, SplitCase{"a~b~", {"a", "b"}},
                      SplitCase{"a~~b", {"a", "", "b"}}, SplitCase{"~a", {"", "a"}},
                      SplitCase{"abc", {"abc"}}, SplitCase{"", {""}}, SplitCase{"~", {""}},
                      SplitCase{"~~", {"", ""}},
                      // positions count characters, not bytes
                      SplitCase{"é€~ü", {"é€", "ü"}}),
    [](const auto& info) { return zarnu::test::case_name(info.index, info.param.text); });

TEST(Split, AppendsTheSeparatorToTheCallersText)
{
    std::string text = "a~b";
    std::vector<std::string> elements;
    std::int16_t count = 0;
    split_text(text, "~", elements, count);
    EXPECT_EQ(text, "a~b~");
}

TEST(Split, CountAndArrayAreOnlyAppendedTo)
{
    std::string text = "x~y";
    std::vector<std::string> elements{"kept"};
    // Starts in step with the one element already there; two more bring it to 3.
    std::int16_t count = 1;
    EXPECT_EQ(split_text(text, "~", elements, count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(elements, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(Split, JoinThenSplitGivesTheFieldsBack)
{
    // The last field is not empty, so nothing is absorbed and the blank and empty ones before it
    // come back unchanged.
    const std::vector<std::string> fields{"Bob", "", "  ", "(None Entered)", "last"};
    EXPECT_EQ(split(join_fields(fields)), fields);
    // one trailing empty field is absorbed
    EXPECT_EQ(split(join_fields({"a", "b", ""})), (std::vector<std::string>{"a", "b"}));
}

struct LimitCase {
    std::string text;
    std::int16_t result;
};

class SplitLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SplitLimit, SixteenBitPositions)
{
    // A copy, because split_text appends to its argument while fits_split_limit below has to judge
    // the text as given.
    std::string text = GetParam().text;
    std::vector<std::string> elements;
    std::int16_t count = 0;
    EXPECT_EQ(split_text(text, "~", elements, count), GetParam().result);
    EXPECT_EQ(fits_split_limit(GetParam().text), GetParam().result == 0);
}

// 32765 characters and the closing separator make 32766, which passes; one more makes 32767, the
// largest signed 16-bit value, and gives 6, the overflow error. The 32765 two-byte letters are
// 65530 bytes and still pass.
INSTANTIATE_TEST_SUITE_P(Split, SplitLimit,
    ::testing::Values(LimitCase{std::string(32765, 'a'), 0}, LimitCase{std::string(32766, 'a'), 6},
                      LimitCase{std::string(32765, 'a') + "~", 0},
                      LimitCase{std::string(32767, 'a'), 6},
                      // multi-byte characters count once each
                      LimitCase{[] { std::string s; for (int i = 0; i < 32765; ++i) s += "é"; return s; }(), 0},
                      LimitCase{[] { std::string s; for (int i = 0; i < 32766; ++i) s += "é"; return s; }(), 6},
                      LimitCase{std::string(40000, '~'), 6}),
    [](const auto& info) { return zarnu::test::case_name(info.index, std::to_string(info.param.text.size()) + " bytes"); });

class Splitter : public ::testing::Test {
protected:
    // Declared before the splitter, which is built from it: members are constructed in this order.
    test::RecordingMessages messages;
    FieldSplitter splitter{messages};
};

// The message a failed split leaves the user: the error's number and its
// description, in a critical box.
TEST_F(Splitter, TellsAnErrorByItsNumberAndDescription)
{
    splitter.tell(kErrOverflow);
    splitter.tell(kErrOutOfMemory);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Error n°6\r\nOverflow");
    EXPECT_EQ(messages.shown[1].text, "Error n°7\r\nOut of memory");
    for (const auto& shown : messages.shown) {
        EXPECT_EQ(shown.title, "Error");
        EXPECT_EQ(shown.icon, MsgIcon::Critical);
        EXPECT_EQ(shown.buttons, MsgButtons::Ok);
    }
}

} // namespace
