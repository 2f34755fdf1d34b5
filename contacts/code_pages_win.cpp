// The system's own code pages on Windows, where there is no iconv: a
// character set's name to its code page, and the conversion by
// MultiByteToWideChar.
#include "contacts/detail.hpp"

#include <map>

#include <windows.h>

namespace zarnu::contacts::detail {

std::optional<unsigned> windows_code_page(std::string name)
{
    name = lower(trim(name));
    for (const char* prefix : {"windows-", "cp", "ibm", "ms-"})
        if (name.rfind(prefix, 0) == 0 && name.size() > std::string(prefix).size() &&
            name.find_first_not_of("0123456789", std::string(prefix).size()) == std::string::npos) {
            const unsigned n = static_cast<unsigned>(std::stoul(name.substr(std::string(prefix).size())));
            // The Windows and DOS code pages; "cp65001" and the like are no 8-bit text.
            if ((n >= 1250 && n <= 1258) || (n >= 437 && n <= 1125) || n == 874) return n;
            return std::nullopt;
        }
    if (name.rfind("iso-8859-", 0) == 0 || name.rfind("iso8859-", 0) == 0) {
        const std::string n = name.substr(name.find("8859-") + 5);
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const unsigned part = static_cast<unsigned>(std::stoul(n));
        if ((part >= 1 && part <= 9) || part == 13 || part == 15) return 28590 + part;
        return std::nullopt;
    }
    static const std::map<std::string, unsigned> named = {
        {"koi8-r", 20866},     {"koi8-u", 21866},   {"latin2", 28592}, {"greek", 28597},
        {"cyrillic", 28595},   {"hebrew", 28598},   {"arabic", 28596}, {"latin5", 28599},
        {"shift_jis", 932},    {"sjis", 932},       {"euc-jp", 20932}, {"gb2312", 936},
        {"gbk", 936},          {"big5", 950},       {"euc-kr", 949},   {"macintosh", 10000},
        {"x-mac-roman", 10000}, {"tis-620", 874},   {"shift-jis", 932}, {"uhc", 949},
        {"gb18030", 54936},     {"ks_c_5601-1987", 949},
    };
    const auto it = named.find(name);
    if (it == named.end()) return std::nullopt;
    return it->second;
}

namespace {
// GB18030 where the system has it, else GBK (code page 936), whose two-byte
// text, all of the common letters, GB18030 writes alike.
std::optional<unsigned> usable(std::optional<unsigned> cp)
{
    if (cp && *cp == 54936 && !IsValidCodePage(54936)) cp = 936;
    if (!cp || !IsValidCodePage(*cp)) return std::nullopt;
    return cp;
}
} // namespace

std::optional<std::string> windows_convert(std::string_view bytes, const std::string& charset)
{
    const auto cp = usable(windows_code_page(charset));
    if (!cp) return std::nullopt;
    if (bytes.empty()) return std::string();
    if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
    const int in = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(*cp, MB_ERR_INVALID_CHARS, bytes.data(), in, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(*cp, MB_ERR_INVALID_CHARS, bytes.data(), in, w.data(), wide);
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), n, nullptr, nullptr);
    return out;
}

bool windows_knows(const std::string& charset)
{
    return usable(windows_code_page(charset)).has_value();
}

} // namespace zarnu::contacts::detail
