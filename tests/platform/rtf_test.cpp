/*
 * Checks the RTF writer and reader against each other and against documents from elsewhere. Text
 * goes out through rtf::write and back through rtf::read, and the written form is also scanned
 * byte by byte. The reader alone is then run over fixture files and short inline documents, each
 * paired with the plain text it must yield, and over malformed, foreign-charset or oversized input
 * that must end in rtf::ReadError. The parameterised tests share no state, so a new case is one
 * more table entry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/cp1252.hpp"
#include "core/utf8.hpp"
#include "platform/rtf.hpp"

using namespace zarnu;

namespace {

// Binary mode keeps line breaks and a NUL after the end as stored. A file that cannot be opened
// gives an empty string, which the reader refuses, so a missing fixture shows up as a ReadError.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(ZARNU_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts at 1, so NUL is left out. Codes 10 and 13 are not neighbours here, so a lone LF and a
// lone CR must each survive the round trip as well.
std::string all_codes()
{
    std::string s;
    for (int c = 1; c <= 255; ++c) append_utf8(s, cp1252::to_unicode(static_cast<unsigned char>(c)));
    return s;
}

TEST(RtfWrite, RoundTripsExactly)
{
    const std::vector<std::string> texts{
        "", "RichTextBox1", all_codes(), "a\r\nb\r\n", "\r\n", "{}\\{\\}", " lead and trail ",
        "Жук 😀 \u2011", std::string(5000, 'x') + "\\" + std::string(300, '{'), "\t\x01\x7f",
    };
    for (const auto& t : texts) EXPECT_EQ(rtf::read(rtf::write(t)), t) << t;
}

TEST(RtfWrite, IsSevenBitWithBalancedBraces)
{
    const std::string doc = rtf::write(all_codes() + "Жук😀");
    int depth = 0;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto c = static_cast<unsigned char>(doc[i]);
        ASSERT_LT(c, 0x80);
        // Steps over the escaped character, so that \{ and \} do not count as groups.
        if (c == '\\') { ++i; continue; }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        // Checked at each byte, since "}{" would also end at zero.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(doc.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    EXPECT_NE(doc.find("\\fonttbl"), std::string::npos);
}

struct ForeignCase {
    const char* file;
    std::string text;
};

class RtfForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(RtfForeign, ReadsThePlainText)
{
    EXPECT_EQ(rtf::read(fixture(GetParam().file)), GetParam().text);
}

// Test names may not hold a dot, so "wordpad.rtf" becomes "wordpad".
INSTANTIATE_TEST_SUITE_P(Rtf, RtfForeign,
    ::testing::Values(
        // rich-edit style: a list bullet destination, escaped braces, trailing \par, NUL after the end
        ForeignCase{"wordpad.rtf", "Café naïve\r\nSecond {line}"},
        // office-suite style: \uN with \'hh fallbacks, \uc2, a Cyrillic font, nested \* destinations
        ForeignCase{"libreoffice.rtf", "Жук  €!"},
        // macOS style: backslash-newline paragraphs, surrogate pairs with \uc0, quotes in \'hh
        ForeignCase{"textedit.rtf", "Hello\r\nWorld 😀 “q”"}),
    [](const auto& info) { std::string n = info.param.file; return n.substr(0, n.find('.')); });

struct InlineCase {
    const char* name;
    std::string rtf;
    std::string text;
};

class RtfInline : public ::testing::TestWithParam<InlineCase> {};

TEST_P(RtfInline, ReadsThePlainText)
{
    EXPECT_EQ(rtf::read(GetParam().rtf), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rtf, RtfInline,
    ::testing::Values(
        InlineCase{"control_symbols", "{\\rtf1 a\\~b\\-c\\_d\\\\e\\tab f\\line g}", "a\u00A0bc\u2011d\\e\tf\r\ng"},
        InlineCase{"negative_u", "{\\rtf1\\uc1 \\u-3913?x}", "\uF0B7x"},
        InlineCase{"uc_skips_control_word", "{\\rtf1\\uc1\\u233\\'e9x}", "éx"},
        InlineCase{"brace_ends_skip", "{\\rtf1\\uc3\\u233{x}y}", "éxy"},
        InlineCase{"bin_skipped_raw", "{\\rtf1 a{\\*\\blob\\bin4 }}{x}b}", "ab"},
        InlineCase{"bin_in_body", "{\\rtf1 a\\bin3 {{{b}", "ab"},
        InlineCase{"one_trailing_par_dropped", "{\\rtf1 a\\par\\par}", "a\r\n"},
        InlineCase{"raw_breaks_not_text", "{\\rtf1 a\r\nb\nc}", "abc"},
        InlineCase{"fields_keep_result", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", "link"},
        InlineCase{"unused_foreign_font_is_fine", "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset128 B;}}\\f0 \\'e9}", "é"},
        InlineCase{"ansi_font_in_table_without_groups", "{\\rtf1{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\\f0 x}", "x"},
        InlineCase{"huge_parameter_saturates", "{\\rtf1\\fs99999999999999999999 x}", "x"},
        InlineCase{"leading_whitespace", "\r\n {\\rtf1 x}", "x"},
        InlineCase{"plain_back_to_default_font",
                   "{\\rtf1\\deff0{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\\f1 \\u1046?\\plain \\'e9}", "Жé"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string rtf;
};

class RtfBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(RtfBad, IsALoadError)
{
    EXPECT_THROW(rtf::read(GetParam().rtf), rtf::ReadError);
}

// Bytes in a foreign charset are refused rather than misread as cp1252. The deep nesting is
// balanced, so depth alone must cause the error.
INSTANTIATE_TEST_SUITE_P(Rtf, RtfBad,
    ::testing::Values(
        BadCase{"plain_text", "Hello there"}, BadCase{"empty", ""}, BadCase{"not_rtf_group", "{\\pict}"},
        BadCase{"unbalanced", "{\\rtf1 {a}"}, BadCase{"truncated_escape", "{\\rtf1 \\'e"},
        BadCase{"truncated_backslash", "{\\rtf1 \\"}, BadCase{"bad_hex", "{\\rtf1 \\'zz}"},
        BadCase{"long_control_word", "{\\rtf1 \\" + std::string(40, 'a') + "}"},
        BadCase{"deep_nesting", "{\\rtf1 " + std::string(100000, '{') + std::string(100000, '}') + "}"},
        BadCase{"foreign_code_page_text", "{\\rtf1\\ansi\\ansicpg1251 \\'c6}"},
        BadCase{"symbol_font_text", "{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}\\f1 a}"},
        BadCase{"default_font_foreign", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}}\\'c6}"},
        BadCase{"oversized", "{\\rtf1 " + std::string(rtf::kMaxDocumentBytes, 'a') + "}"},
        BadCase{"text_too_long", "{\\rtf1 " + std::string(rtf::kMaxTextChars + 1, 'a') + "}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfRead, HugeBinAndUcAreBounded)
{
    // clamped to what remains, so the document is then truncated
    EXPECT_THROW(rtf::read("{\\rtf1 a\\bin2147483647 xyz}"), rtf::ReadError);
    // The skip stops at the first closing brace, which also ends the document, so "x}" after it is
    // ignored.
    EXPECT_EQ(rtf::read("{\\rtf1\\uc2147483647\\u233 abcdef}x}"), "é");
}

} // namespace
