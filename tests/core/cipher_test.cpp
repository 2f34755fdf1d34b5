/*
 * Exercises the cipher, which moves each character's Windows-1252 code up by kCipherShift and back
 * down again. The code page mapping is tested first, since a round trip needs each byte to have
 * one character and each such character to lead back to its byte. The output string may change
 * only when the status is Ok, so the failure tests fill it with a marker beforehand and look for
 * it afterwards. The last test covers the UTF-8 decoding, where broken bytes turn into a character
 * the code page lacks.
 */
#include <gtest/gtest.h>

#include "core/cipher.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

using namespace zarnu;

namespace {

// Lets a test name characters by their code page number. The result is UTF-8, so a code from 0x80
// up takes more than one byte: 0x80 becomes the three bytes of the euro sign.
std::string from_codes(std::initializer_list<int> codes)
{
    std::string s;
    for (int c : codes) append_utf8(s, cp1252::to_unicode(static_cast<unsigned char>(c)));
    return s;
}

TEST(Cp1252, EveryByteHasExactlyOneCharacter)
{
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = cp1252::to_unicode(static_cast<unsigned char>(b));
        const auto back = cp1252::from_unicode(cp);
        ASSERT_TRUE(back.has_value()) << b;
        // Coming back to the same byte also proves that no two bytes share a character.
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(cp1252::to_unicode(0x80), U'€');
    // Windows-1252 assigns no character to 0x81 and 0x9D; they map to the code points of the same
    // number, which keeps the table complete.
    EXPECT_EQ(cp1252::to_unicode(0x81), 0x81u);
    EXPECT_EQ(cp1252::to_unicode(0x9D), 0x9Du);
    EXPECT_FALSE(cp1252::from_unicode(0x0100).has_value());
}

TEST(Cipher, RoundTripsEveryShiftableCode)
{
    std::string plain;
    // With a shift of 1 this covers codes 1 to 254, which come out as 2 to 255.
    for (int c = 1; c <= 255 - kCipherShift; ++c) append_utf8(plain, cp1252::to_unicode(static_cast<unsigned char>(c)));
    std::string ciphered, back;
    ASSERT_EQ(encipher(plain, ciphered), CipherStatus::Ok);
    // Characters are counted, not bytes, because the byte length may change: 0x7F is one byte, and
    // its shifted form, the euro sign, is three.
    EXPECT_EQ(char_count(ciphered), char_count(plain));
    EXPECT_NE(ciphered, plain);
    ASSERT_EQ(decipher(ciphered, back), CipherStatus::Ok);
    EXPECT_EQ(back, plain);
}

TEST(Cipher, BoundaryCodes)
{
    std::string out = "untouched";
    ASSERT_EQ(encipher(from_codes({255 - kCipherShift}), out), CipherStatus::Ok);
    EXPECT_EQ(out, from_codes({255}));

    out = "untouched";
    // The last code would become 256, which no byte holds. Two good characters come before it, so
    // the check below also shows that no partial result is left in the output.
    EXPECT_EQ(encipher(from_codes({'a', 'b', 256 - kCipherShift}), out), CipherStatus::Unshiftable);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(encipher(from_codes({256 - kCipherShift, 'a'}), out), CipherStatus::Unshiftable);
}

TEST(Cipher, LineBreaksAreShiftedLikeAnyCharacter)
{
    std::string out;
    ASSERT_EQ(encipher("\r\n", out), CipherStatus::Ok);
    // 13 becomes 14 and 10 becomes 11, so the line break is no longer one in the ciphered text.
    EXPECT_EQ(out, from_codes({13 + kCipherShift, 10 + kCipherShift}));
}

struct Refused {
    const char* name;
    std::string text;
};

class CipherRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(CipherRefuses, CharactersOutsideTheCodePage)
{
    std::string out = "kept";
    EXPECT_EQ(encipher(GetParam().text, out), CipherStatus::Unshiftable);
    EXPECT_EQ(decipher(GetParam().text, out), CipherStatus::Unshiftable);
    EXPECT_EQ(out, "kept");
}

// The byte 0xFF occurs in no valid UTF-8, so the third text fails through its replacement
// character, while the first two are valid text outside the code page.
INSTANTIATE_TEST_SUITE_P(Cipher, CipherRefuses,
    ::testing::Values(Refused{"cyrillic", "Жук"}, Refused{"emoji", "a😀"}, Refused{"invalid_utf8", "a\xff"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cipher, DecipherBelowTheShiftFails)
{
    std::string out = "kept";
    // The second code would fall to -1. A code equal to the shift is the lowest that works and
    // gives the character 0, a real one-character result.
    EXPECT_EQ(decipher(from_codes({'a', kCipherShift - 1}), out), CipherStatus::Unshiftable);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(decipher(from_codes({kCipherShift}), out), CipherStatus::Ok);
    EXPECT_EQ(out, from_codes({0}));
}

TEST(Cipher, EmptyTextIsReported)
{
    std::string out = "kept";
    EXPECT_EQ(encipher("", out), CipherStatus::Empty);
    EXPECT_EQ(decipher("", out), CipherStatus::Empty);
    EXPECT_EQ(out, "kept");
}

TEST(Cipher, EncipherableCharacters)
{
    EXPECT_TRUE(is_encipherable(U'a'));
    EXPECT_TRUE(is_encipherable(U'€'));
    // This character is in the code page, but its code has no room for the shift: being in the
    // page is not enough.
    EXPECT_FALSE(is_encipherable(cp1252::to_unicode(static_cast<unsigned char>(256 - kCipherShift))));
    EXPECT_FALSE(is_encipherable(U'Ж'));
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(to_u32("a\xC3"), (std::u32string{U'a', 0xFFFD}));
    // 0xED may not be followed by 0xA0, so each of the three bytes is replaced on its own rather
    // than the sequence as a whole.
    EXPECT_EQ(to_u32("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD})); // encoded surrogate
    EXPECT_EQ(to_utf8(U"é😀"), "é😀");
}

} // namespace
