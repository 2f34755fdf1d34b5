#include "platform/rtf.hpp"

#include <cstdio>

#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::rtf {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kWrapColumn = 120;

// The token a character is written as: itself, escaped, as a code page
// byte or as \u units; at most two of those, so a few bytes.
struct Token {
    char bytes[24];
    std::size_t size = 0;
    void put(char c) { bytes[size++] = c; }
    void put_u(unsigned unit)
    {
        // \u takes a signed 16-bit value.
        const int value = unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
        size += static_cast<std::size_t>(std::snprintf(bytes + size, sizeof bytes - size, "\\u%d?", value));
    }
};

} // namespace

std::string write(std::string_view text)
{
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans Serif;}}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs17 ";
    out.reserve(out.size() + text.size() * 2 + text.size() / kWrapColumn * 2 + 16);
    // Gathered in a buffer and added to `out` a block at a time: a book's
    // text is written at every save, most of it a byte a character.
    char block[8192];
    std::size_t filled = 0;
    std::size_t column = 0; // bytes since the last line break
    const auto put = [&](const char* token, std::size_t size) {
        // Raw line breaks in the source are not text; they keep lines short.
        if (column + size > kWrapColumn) {
            block[filled++] = '\r';
            block[filled++] = '\n';
            column = 0;
        }
        for (std::size_t k = 0; k < size; ++k) block[filled++] = token[k];
        column += size;
        if (filled > sizeof block - sizeof(Token::bytes) - 2) {
            out.append(block, filled);
            filled = 0;
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\' && byte != '{' && byte != '}') {
            const char c = static_cast<char>(byte);
            put(&c, 1);
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) { // a control code, every separator of a book once enciphered
            const char escaped[4] = {'\\', '\'', kHex[byte >> 4], kHex[byte & 0xF]};
            put(escaped, 4);
            ++i;
            continue;
        }
        const char32_t cp = byte < 0x80 ? (++i, byte) : next_code_point(text, i);
        Token token;
        if (cp == U'\\' || cp == U'{' || cp == U'}') {
            token.put('\\');
            token.put(static_cast<char>(cp));
        } else if (cp >= 0x20 && cp <= 0x7E) {
            token.put(static_cast<char>(cp));
        } else if (const auto code = cp1252::from_unicode(cp)) {
            token.put('\\');
            token.put('\'');
            token.put(kHex[*code >> 4]);
            token.put(kHex[*code & 0xF]);
        } else if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            token.put_u(0xD800 + static_cast<unsigned>(v >> 10));
            token.put_u(0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
            token.put_u(static_cast<unsigned>(cp));
        }
        put(token.bytes, token.size);
    }
    out.append(block, filled);
    out += "\\par\r\n}\r\n";
    return out;
}

} // namespace zarnu::rtf
