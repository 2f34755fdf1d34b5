/*
 * Both directions run through one routine, which turns each character into its code page byte,
 * moves it by a signed shift and writes it back as UTF-8.
 */
#include "core/cipher.hpp"

#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu {
namespace {

CipherStatus shift_text(std::string_view in, std::string& out, int delta)
{
    if (in.empty()) return CipherStatus::Empty;
    const std::u32string chars = to_u32(in);
    std::string result;
    result.reserve(in.size() + in.size() / 4);
    for (char32_t cp : chars) {
        const auto code = cp1252::from_unicode(cp);
        if (!code) return CipherStatus::Unshiftable;
        // The sum is an int so that it can leave 0..255 and be refused instead of wrapping: with a
        // shift of 1, code 255 gives 256 and the whole text fails.
        const int shifted = int{*code} + delta;
        if (shifted < 0 || shifted > 255) return CipherStatus::Unshiftable;
        append_utf8(result, cp1252::to_unicode(static_cast<unsigned char>(shifted)));
    }
    out = std::move(result);
    return CipherStatus::Ok;
}

} // namespace

CipherStatus encipher(std::string_view plain, std::string& out, int shift)
{
    return shift_text(plain, out, shift);
}

CipherStatus decipher(std::string_view ciphered, std::string& out, int shift)
{
    return shift_text(ciphered, out, -shift);
}

bool is_encipherable(char32_t cp, int shift)
{
    const auto code = cp1252::from_unicode(cp);
    return code && int{*code} + shift <= 255;
}

} // namespace zarnu
