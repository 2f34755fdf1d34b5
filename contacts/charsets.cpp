#include <algorithm>
#include <array>
#include <set>
#include <cstdint>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define ZARNU_HAVE_ICONV 1
#endif
#if defined(ZARNU_HAVE_UCHARDET)
#include <uchardet/uchardet.h>
#endif
#if defined(ZARNU_HAVE_ICU)
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#endif
#include <memory>

#include "contacts/detail.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

// Works byte by byte, so it suits ASCII names and labels, not accented letters in UTF-8. The cast
// to unsigned char is needed because tolower is undefined for negative values.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips spaces and tabs only; line breaks stay. Text of nothing else gives an empty string.
std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

bool starts_with_ci(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == lower(prefix);
}

// --- text encodings -------------------------------------------------------

std::string from_cp1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) append_utf8(out, cp1252::to_unicode(b));
    return out;
}

// Latin-1 bytes equal their code points, so 0xE9 is U+00E9. Bytes 0x80 to 0x9F become control
// characters here, unlike in from_cp1252.
std::string from_latin1(std::string_view bytes)
{
    std::string out;
    for (unsigned char b : bytes) append_utf8(out, b);
    return out;
}

// Latin-9 is Latin-1 with eight places changed, such as the euro sign at 0xA4; other bytes keep
// their value.
std::string from_latin9(std::string_view bytes)
{
    std::string out;
    for (unsigned char b : bytes) {
        char32_t cp = b;
        switch (b) {
        case 0xA4: cp = 0x20AC; break;
        case 0xA6: cp = 0x0160; break;
        case 0xA8: cp = 0x0161; break;
        case 0xB4: cp = 0x017D; break;
        case 0xB8: cp = 0x017E; break;
        case 0xBC: cp = 0x0152; break;
        case 0xBD: cp = 0x0153; break;
        case 0xBE: cp = 0x0178; break;
        default: break;
        }
        append_utf8(out, cp);
    }
    return out;
}

namespace {

// Each character of UTF-16 text to `each`, a lone surrogate as U+FFFD;
// `read` told, a piece at a time, how far the text is read.
template <typename Each>
void each_utf16(std::string_view bytes, bool bigEndian, const BytesRead& read, const Each& each)
{
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::size_t told = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (read && i - told >= kPiece) read(told = i);
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        char32_t u = (char32_t{hi} << 8) | lo;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const auto hi2 = static_cast<unsigned char>(bytes[bigEndian ? i + 2 : i + 3]);
            const auto lo2 = static_cast<unsigned char>(bytes[bigEndian ? i + 3 : i + 2]);
            const char32_t low = (char32_t{hi2} << 8) | lo2;
            if (low >= 0xDC00 && low < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD; // a lone surrogate
        each(u);
    }
    if (read) read(bytes.size());
}

} // namespace

std::string from_utf16(std::string_view bytes, bool bigEndian, const BytesRead& read)
{
    // Written as UTF-8 at once, into a string of its exact size, measured
    // first: grown as it went, a file of letters past ASCII held its text
    // twice over while the string moved. Both passes tell how far they
    // are, so that a file's pages need not stay beside the text made of them.
    std::size_t size = 0;
    each_utf16(bytes, bigEndian, read, [&](char32_t u) { size += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4; });
    std::string out;
    out.reserve(size);
    each_utf16(bytes, bigEndian, read, [&](char32_t u) { append_utf8(out, u); });
    return out;
}

#ifdef ZARNU_HAVE_ICONV
namespace {
// The East Asian code pages by the Windows code page Windows reads them
// in, so that both builds read the same bytes as the same letters: iconv's
// SHIFT_JIS, for one, takes "\\" and "~" as the yen and the overline, where
// the files that say Shift-JIS mean code page 932, whose ASCII is ASCII.
std::string iconv_name(const std::string& charset)
{
    static const std::array<std::pair<const char*, const char*>, 9> supersets = {{
        {"shift_jis", "CP932"}, {"shift-jis", "CP932"}, {"sjis", "CP932"}, {"euc-kr", "CP949"}, {"uhc", "CP949"},
        {"big5", "CP950"}, {"gb2312", "CP936"}, {"gbk", "CP936"}, {"ks_c_5601-1987", "CP949"},
    }};
    for (const auto& [name, windows] : supersets)
        if (charset == name) return windows;
    return charset;
}
} // namespace

std::optional<std::string> iconv_convert(std::string_view bytes, const std::string& from, const std::string& to)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // iconv_open's failure value is (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt; // NOLINT(performance-no-int-to-ptr)
    std::string in(bytes);
    std::string out(in.size() * 4 + 16, '\0');
    char* inp = in.data();
    std::size_t inleft = in.size();
    char* outp = out.data();
    std::size_t outleft = out.size();
    const std::size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outleft);
    return out;
}
#endif

// Bytes in a named character set to UTF-8; nullopt when it is unknown here.
std::optional<std::string> decode_charset(std::string_view bytes, std::string charset)
{
    charset = lower(trim(charset));
    if (charset.empty() || charset == "utf-8" || charset == "utf8") {
        if (is_valid_utf8(bytes)) return std::string(bytes);
        return from_cp1252(bytes); // mislabelled: the common case is Windows text
    }
    if (charset == "us-ascii" || charset == "ascii") return std::string(bytes);
    if (charset == "windows-1252" || charset == "cp1252") return from_cp1252(bytes);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1") return from_latin1(bytes);
    if (charset == "iso-8859-15" || charset == "latin9" || charset == "iso8859-15") return from_latin9(bytes);
#ifdef ZARNU_HAVE_ICONV
    return iconv_convert(bytes, iconv_name(charset), "UTF-8");
#elif defined(_WIN32)
    if (charset == "utf-16" || charset == "utf-16le") return from_utf16(bytes, false);
    if (charset == "utf-16be") return from_utf16(bytes, true);
    return windows_convert(bytes, charset);
#else
    return std::nullopt;
#endif
}

} // namespace zarnu::contacts::detail

namespace zarnu::contacts {

std::optional<std::string> to_utf8_from(std::string_view bytes, const std::string& charset)
{
    return detail::decode_charset(bytes, charset);
}

std::string printable(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The length of the UTF-8 sequence that starts here, or 0.
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n > 1 && !is_valid_utf8(text.substr(i, n))) n = 0;
        if (n == 0) { // a byte that is no text: as the byte it is
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? b : to_u32(text.substr(i, n)).front();
        // Control characters (C0, DEL and C1) are shown, never sent to the terminal.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            out += "U+00";
            out += kHex[(cp >> 4) & 0xF];
            out += kHex[cp & 0xF];
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

bool is_known_charset(std::string charset)
{
    using detail::lower;
    using detail::trim;
    charset = lower(trim(charset));
    if (charset.empty()) return false;
    for (const char* own : {"utf-8", "utf8", "us-ascii", "ascii", "windows-1252", "cp1252", "iso-8859-1", "latin1",
                            "iso8859-1", "iso-8859-15", "latin9", "iso8859-15"})
        if (charset == own) return true;
#ifdef ZARNU_HAVE_ICONV
    iconv_t cd = iconv_open("UTF-8", detail::iconv_name(charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false; // NOLINT(performance-no-int-to-ptr)
    iconv_close(cd);
    return true;
#elif defined(_WIN32)
    return charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be" || detail::windows_knows(charset);
#else
    return false;
#endif
}

} // namespace zarnu::contacts

namespace zarnu::contacts::detail {

bool has_icu()
{
#if defined(ZARNU_HAVE_ICU)
    return true;
#else
    return false;
#endif
}

bool has_code_page_detector()
{
#if defined(ZARNU_HAVE_UCHARDET)
    return true;
#else
    return false;
#endif
}

std::optional<std::string> detect_code_page(std::string_view sample)
{
#if defined(ZARNU_HAVE_UCHARDET)
    // A few letters tell nothing ("José" reads as anything): only a sample
    // with enough 8-bit text is judged.
    const auto high = std::count_if(sample.begin(), sample.end(), [](char c) { return (c & 0x80) != 0; });
    if (high < 8) return std::nullopt;
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                          uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const std::string found = lower(uchardet_get_charset(detector.get()));
    // The Windows and ISO code pages of the scripts a phone's contacts are
    // written in; the Latin-1 family is the book's own. A Mac or EBCDIC
    // guess is no sound ground to store letters on.
    if (found == "windows-1252" || found == "iso-8859-1" || found == "iso-8859-15" || found == "ascii" ||
        found.empty())
        return std::string("windows-1252");
    // The East Asian ones too, by the names both builds read them by
    // (uchardet calls Korean's "UHC").
    if (found == "uhc") return std::string("euc-kr");
    static const std::set<std::string> trusted = {
        "windows-1250", "windows-1251", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "iso-8859-2",   "iso-8859-5",   "iso-8859-7",   "iso-8859-8",
        "iso-8859-9",   "koi8-r",       "koi8-u",       "ibm866",       "iso-8859-13",  "iso-8859-16",
        "shift_jis",    "euc-jp",       "euc-kr",       "gb18030",      "big5"};
    if (trusted.count(found) && is_known_charset(found)) return found;
    return std::nullopt;
#else
    (void)sample;
    return std::nullopt;
#endif
}

std::optional<TextCharset> told_by_text(std::string_view sample)
{
    const auto found = detect_code_page(sample);
    if (!found || *found == "windows-1252") return std::nullopt;
    return TextCharset{*found, "detected from the text"};
}

TextCharset book_code_page()
{
    if (has_code_page_detector()) return {"windows-1252", "the book's own; no other was declared or plainly detected"};
    return {"windows-1252", "the book's own; none other was declared, and this build tells no code page from the "
                            "text: --encoding names one"};
}

// UTF-8 and UTF-16 files by their byte-order mark, UTF-16 without one by
// its zero bytes; nullopt for any other file, whose bytes stand as they are.
std::optional<std::string> decode_unicode(std::string_view bytes, const BytesRead& read)
{
    const BytesRead afterMark = [&](std::size_t n) {
        if (read) read(n + 2);
    };
    if (bytes.substr(0, 2) == "\xFF\xFE") return from_utf16(bytes.substr(2), false, afterMark);
    if (bytes.substr(0, 2) == "\xFE\xFF") return from_utf16(bytes.substr(2), true, afterMark);
    if (bytes.size() >= 4 && bytes[0] == '\0' && bytes[1] != '\0' && bytes[2] == '\0') return from_utf16(bytes, true, read);
    if (bytes.size() >= 4 && bytes[0] != '\0' && bytes[1] == '\0' && bytes[3] == '\0') return from_utf16(bytes, false, read);
    return std::nullopt;
}

[[noreturn]] void too_many(std::size_t max)
{
    throw TooManyContacts("more than " + std::to_string(max) +
                      " contacts, more than one phone book holds even as empty entries; a book holds " +
                      book_room_text());
}


namespace {
// The letter without its mark, for a Latin-1 letter the cipher cannot
// shift (with the usual shift, only "ÿ").
std::string plain_letter(char32_t cp)
{
    // Indexed from 0xC0 to 0xFF: "é" is 0xE9, place 41, which holds "e". The multiplication and
    // division signs sit among the letters and become "x" and "/".
    static const std::array<const char*, 64> base = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y"};
    if (cp >= 0xC0 && cp <= 0xFF) return base[cp - 0xC0];
    return "?";
}
} // namespace

namespace {
// Other scripts in Latin letters ("Βαγγέλης" as "Vangélēs"), the Latin
// text as it was; the text unchanged where this is not built in.
std::string in_latin_letters(const std::string& text)
{
#if defined(ZARNU_HAVE_ICU)
    static const std::unique_ptr<icu::Transliterator> latin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Greek-Latin/UNGEGN; Any-Latin; NFC", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    if (!latin) return text;
    // ASCII stays as it is: Greek-Latin reads ";" as the Greek question
    // mark, and would turn the "; " between a note's items into "? ". Each
    // run of other characters goes whole, with the letter a combining mark
    // at its start belongs to.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
        std::size_t run = end;
        while (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x80) ++run;
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(text.substr(end, run - end));
        const bool mark = u.length() > 0 && u_getCombiningClass(u.char32At(0)) != 0 && end > at;
        if (mark) --end; // the letter before the mark goes with it
        out.append(text, at, end - at);
        if (mark) u = icu::UnicodeString::fromUTF8(text.substr(end, run - end));
        latin->transliterate(u);
        u.toUTF8String(out);
        at = run;
    }
    return out;
#else
    return latin_by_table(text);
#endif
}

// A letter with marks the book cannot store, as its letter alone ("ā" as
// "a"); empty when it has no such form here.
std::string without_marks(char32_t cp)
{
#if defined(ZARNU_HAVE_ICU)
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString parts = nfd->normalize(icu::UnicodeString(static_cast<UChar32>(cp)), status);
    // A single unit means that nothing was split off, so there is no plainer form to offer.
    if (U_FAILURE(status) || parts.length() < 2) return {};
    std::string out;
    for (int32_t i = 0; i < parts.length();) {
        const UChar32 part = parts.char32At(i);
        i += U16_LENGTH(part);
        // Drops the combining marks: "ā" splits into U+0061 and U+0304, and "a" remains. If any
        // other part cannot be enciphered, the whole character is given up rather than stored in
        // part.
        if (part >= 0x300 && part <= 0x36F) continue;
        if (!is_encipherable(static_cast<char32_t>(part))) return {};
        append_utf8(out, static_cast<char32_t>(part));
    }
    return out;
#else
    (void)cp;
    return {};
#endif
}
} // namespace

#ifdef ZARNU_HAVE_ICONV
// Tries the closest form first: the character itself, then its bare letter, then iconv's
// look-alike, then the Latin-1 table, and last "?".
std::string transliterate(const std::string& text)
{
    // Character by character, so that one that has no Windows-1252 form
    // becomes "?" and the rest keep theirs.
    std::string out;
    for (char32_t cp : to_u32(in_latin_letters(text))) {
        std::string one;
        append_utf8(one, cp);
        if (cp >= 0x300 && cp <= 0x36F) continue; // a mark the letter before it carries: "ī" is "i"
        // Tested before is_encipherable, so a tilde is replaced whatever the cipher could do with
        // it.
        if (cp == U'~') {
            out += '-';
            continue;
        }
        if (is_encipherable(cp)) {
            out += one;
            continue;
        }
        if (const std::string base = without_marks(cp); !base.empty()) {
            out += base;
            continue;
        }
        // TRANSLIT lets iconv answer with a look-alike, perhaps several characters long. The
        // answer is in Windows-1252 and must return to UTF-8 before it is checked and added.
        const auto narrow = iconv_convert(one, "UTF-8", "WINDOWS-1252//TRANSLIT");
        const std::string back = narrow && !narrow->empty() ? from_cp1252(*narrow) : std::string("?");
        // iconv may hand back a letter that still cannot be stored. Where that is "ÿ", its code
        // 0xFF leads plain_letter to "y".
        if (is_storable_field(back)) out += back;
        else if (const auto code = cp1252::from_unicode(cp)) out += plain_letter(*code);
        else out += '?';
    }
    return out;
}
#else
// The same order without iconv's look-alikes, so more characters end as "?".
std::string transliterate(const std::string& text)
{
    std::string out;
    for (char32_t cp : to_u32(in_latin_letters(text))) {
        if (cp == U'~') out += '-';
        else if (is_encipherable(cp)) append_utf8(out, cp);
        else if (const std::string base = without_marks(cp); !base.empty()) out += base;
        else if (const auto code = cp1252::from_unicode(cp)) out += plain_letter(*code);
        else out += '?';
    }
    return out;
}
#endif

// Charges a value to the contact, with one character on top of its length. Filling the room
// exactly is allowed; one more throws and ends the import, naming the contact by its full name or
// else its display name.
void hold(Contact& c, std::size_t chars)
{
    c.heldChars += chars + 1;
    if (c.heldChars <= kBookRoom) return;
    std::string who = c.fullName.empty() ? c.display : c.fullName;
    throw ImportError(c.where + (who.empty() ? std::string() : " (" + who + ")") +
                      ": its values pass what one phone book can hold (" + std::to_string(kBookRoom) +
                      " characters); nothing was written");
}

void add_value(Contact& c, std::vector<Contact::Value>& list, Contact::Value value)
{
    // A value that finds no field of its own goes to the notes with its label.
    hold(c, value.text.size() + value.label.size());
    list.push_back(std::move(value));
}

namespace {

bool all_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A date in numbers as ISO 8601 writes it, whatever form the file gives:
// vCard's 19800229 and --0229, and the year, month and day columns of a CSV
// or LDIF joined (1980-2-29, 2-29), all as 1980-02-29 or --02-29. Anything
// else (a time, a word) stays as written.
std::string iso_date(const std::string& text)
{
    const auto two = [](std::string_view d) { return d.size() == 1 ? "0" + std::string(d) : std::string(d); };
    if (text.size() == 8 && all_digits(text)) return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6);
    if (text.size() == 6 && text.starts_with("--") && all_digits(text.substr(2)))
        return "--" + text.substr(2, 2) + "-" + text.substr(4);
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const auto dash = text.find('-', at);
        parts.push_back(std::string_view(text).substr(at, dash == std::string::npos ? std::string::npos : dash - at));
        if (dash == std::string::npos) break;
        at = dash + 1;
    }
    const auto small = [&](std::string_view d) { return all_digits(d) && d.size() <= 2; };
    if (parts.size() == 3 && parts[0].size() == 4 && all_digits(parts[0]) && small(parts[1]) && small(parts[2]))
        return std::string(parts[0]) + "-" + two(parts[1]) + "-" + two(parts[2]);
    if (parts.size() == 2 && small(parts[0]) && small(parts[1])) return "--" + two(parts[0]) + "-" + two(parts[1]);
    return text;
}

} // namespace

void add_detail(Contact& c, std::string label, std::string text)
{
    if (text.empty()) return;
    if (label == "Birthday" || label == "Anniversary") text = iso_date(text);
    const std::size_t chars = label.size() + 2 + text.size() + 1;
    if (c.heldChars + chars > kBookRoom) {
        left_out(c, "values past what one entry can hold", label);
        return;
    }
    c.heldChars += chars;
    c.details.push_back({std::move(label), std::move(text)});
}

void left_out(Contact& c, const std::string& kind, const std::string& property)
{
    Contact::LeftOut& l = c.leftOut[kind];
    // Counts each call, even once the list of names is full.
    ++l.count;
    // Enough names to say what they were; a file of a million X- lines
    // must not make a list of a million.
    if (!property.empty() && l.names.size() < 12) l.names.insert(property.substr(0, 40));
}

std::string with_crlf_breaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // Steps over the line feed of a CR LF pair, which would otherwise count as a second
            // break.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace zarnu::contacts::detail
