#include "core/cipher.hpp"

#include <array>

#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu {
namespace {

// Each Windows-1252 code's character, as UTF-8: the cipher's output is
// made of these.
struct Utf8Char {
    char bytes[3];
    unsigned char size;
};

const std::array<Utf8Char, 256>& utf8_of_codes()
{
    static const std::array<Utf8Char, 256> table = [] {
        std::array<Utf8Char, 256> t{};
        for (unsigned c = 0; c < 256; ++c) {
            std::string u;
            append_utf8(u, cp1252::to_unicode(static_cast<unsigned char>(c)));
            t[c].size = static_cast<unsigned char>(u.size());
            for (std::size_t k = 0; k < u.size(); ++k) t[c].bytes[k] = u[k];
        }
        return t;
    }();
    return table;
}

// One pass over the text, ASCII by table and the rest decoded a character
// at a time, gathered a block at a time: a book's text is enciphered at
// every save and deciphered at every read.
CipherStatus shift_text(std::string_view in, std::string& out, int delta)
{
    if (in.empty()) return CipherStatus::Empty;
    const std::array<Utf8Char, 256>& utf8 = utf8_of_codes();
    std::string result;
    result.reserve(in.size() + in.size() / 4);
    char block[4096];
    std::size_t filled = 0;
    for (std::size_t i = 0; i < in.size();) {
        int code = static_cast<unsigned char>(in[i]);
        if (code < 0x80) {
            ++i;
        } else {
            const auto c = cp1252::from_unicode(next_code_point(in, i));
            if (!c) return CipherStatus::Unshiftable;
            code = *c;
        }
        const int shifted = code + delta;
        if (shifted < 0 || shifted > 255) return CipherStatus::Unshiftable;
        const Utf8Char& u = utf8[static_cast<std::size_t>(shifted)];
        for (unsigned k = 0; k < u.size; ++k) block[filled++] = u.bytes[k];
        if (filled > sizeof block - sizeof u.bytes) {
            result.append(block, filled);
            filled = 0;
        }
    }
    result.append(block, filled);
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
