#include "platform/rtf.hpp"

#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::rtf {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kWrapColumn = 120;

void append_u(std::string& out, unsigned unit)
{
    // \u takes a signed 16-bit value.
    const int value = unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
    out += "\\u" + std::to_string(value) + "?";
}

} // namespace

std::string write(std::string_view text)
{
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 MS Sans Serif;}}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs17 ";
    std::size_t line_start = out.size();
    std::string token;
    for (char32_t cp : to_u32(text)) {
        token.clear();
        if (cp == U'\\' || cp == U'{' || cp == U'}') {
            token = {'\\', static_cast<char>(cp)};
        } else if (cp >= 0x20 && cp <= 0x7E) {
            token = static_cast<char>(cp);
        } else if (const auto code = cp1252::from_unicode(cp)) {
            token = {'\\', '\'', kHex[*code >> 4], kHex[*code & 0xF]};
        } else if (cp > 0xFFFF) {
            // Beyond 16 bits a character becomes a surrogate pair, both halves in one token so
            // that no line break parts them.
            const char32_t v = cp - 0x10000;
            append_u(token, 0xD800 + static_cast<unsigned>(v >> 10));
            append_u(token, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
            append_u(token, static_cast<unsigned>(cp));
        }
        // Raw line breaks in the source are not text; they keep lines short.
        if (out.size() - line_start + token.size() > kWrapColumn) {
            out += "\r\n";
            line_start = out.size();
        }
        out += token;
    }
    out += "\\par\r\n}\r\n";
    return out;
}

} // namespace zarnu::rtf
