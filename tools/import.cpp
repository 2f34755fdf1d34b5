#include "tools/import.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define ZARNU_HAVE_ICONV 1
#endif

#include "core/cipher.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

namespace {

using Kind = Contact::Kind;

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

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

std::string from_latin1(std::string_view bytes)
{
    std::string out;
    for (unsigned char b : bytes) append_utf8(out, b);
    return out;
}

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

std::string from_utf16(std::string_view bytes, bool bigEndian)
{
    std::u32string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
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
        text += u;
    }
    return to_utf8(text);
}

#ifdef ZARNU_HAVE_ICONV
std::optional<std::string> iconv_convert(std::string_view bytes, const std::string& from, const std::string& to)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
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
    return iconv_convert(bytes, charset, "UTF-8");
#else
    return std::nullopt;
#endif
}

// UTF-8 and UTF-16 files by their byte-order mark, UTF-16 without one by
// its zero bytes; nullopt for any other file, whose bytes stand as they are.
std::optional<std::string> decode_unicode(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return from_utf16(bytes.substr(2), false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return from_utf16(bytes.substr(2), true);
    if (bytes.size() >= 4 && bytes[0] == '\0' && bytes[1] != '\0' && bytes[2] == '\0') return from_utf16(bytes, true);
    if (bytes.size() >= 4 && bytes[0] != '\0' && bytes[1] == '\0' && bytes[3] == '\0') return from_utf16(bytes, false);
    return std::nullopt;
}

[[noreturn]] void too_many(std::size_t max)
{
    throw ImportError("more contacts than one phone book can hold (at most " + std::to_string(max) + ")");
}

// --- vCard ----------------------------------------------------------------

struct Property {
    std::string name;                                // upper case, without its group
    std::vector<std::string> types;                  // lower case
    std::map<std::string, std::string> params;       // lower-case names
    std::string value;
};

Property parse_property(const std::string& line)
{
    std::size_t colon = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    Property p;
    if (colon == std::string::npos) return p;
    p.value = line.substr(colon + 1);
    std::vector<std::string> head;
    std::string cur;
    quoted = false;
    for (char c : line.substr(0, colon)) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ';' && !quoted) {
            head.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    head.push_back(cur);
    std::string name = head[0];
    if (const auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    p.name = trim(name);
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string param = trim(head[i]);
        const auto eq = param.find('=');
        if (eq == std::string::npos) {
            // vCard 2.1: bare types and bare encodings.
            const std::string v = lower(param);
            if (v == "quoted-printable" || v == "base64" || v == "b") p.params["encoding"] = v;
            else p.types.push_back(v);
            continue;
        }
        const std::string key = lower(trim(param.substr(0, eq)));
        const std::string values = param.substr(eq + 1);
        if (key == "type") {
            std::string t;
            for (char c : values + ",") {
                if (c == ',') {
                    if (!trim(t).empty()) p.types.push_back(lower(trim(t)));
                    t.clear();
                } else {
                    t += c;
                }
            }
        } else {
            p.params[key] = values;
        }
    }
    return p;
}

std::string param(const Property& p, const std::string& key)
{
    const auto it = p.params.find(key);
    return it == p.params.end() ? std::string() : lower(trim(it->second));
}

bool has_type(const Property& p, std::string_view type)
{
    return std::find(p.types.begin(), p.types.end(), type) != p.types.end();
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "=XX" is the byte XX; anything else stands as written.
std::string decode_quoted_printable(std::string_view v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '=' && i + 2 < v.size()) {
            const int a = hex_digit(v[i + 1]), b = hex_digit(v[i + 2]);
            if (a >= 0 && b >= 0) {
                out += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// vCard 3.0 and 4.0 escapes; vCard 2.1 escapes only the separator of
// structured values, so its backslashes stay as written.
std::string unescape(std::string_view v, bool v21)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[i + 1];
            if (!v21 && (n == 'n' || n == 'N')) {
                out += '\n';
                ++i;
                continue;
            }
            if (!v21 && (n == '\\' || n == ',' || n == ';' || n == ':')) {
                out += n;
                ++i;
                continue;
            }
            if (v21 && n == ';') {
                out += ';';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// Splits a structured value at unescaped `sep`, keeping escapes for
// unescape().
std::vector<std::string> split_structured(std::string_view v, char sep)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            parts.back() += v.substr(i, 2);
            ++i;
        } else if (v[i] == sep) {
            parts.emplace_back();
        } else {
            parts.back() += v[i];
        }
    }
    return parts;
}

std::string type_label(const Property& p, const char* what)
{
    std::string label;
    for (const auto& t : p.types) {
        if (t == "pref" || t == "internet" || t == "voice" || t.rfind("x-", 0) == 0) continue;
        if (!label.empty()) label += ' ';
        label += t;
    }
    return label.empty() ? std::string(what) : label + " " + what;
}

class VcardReader {
public:
    // Lines are taken one at a time from the text, never all at once, so
    // that a huge file costs no memory beyond itself.
    VcardReader(std::string_view text, std::size_t max) : text_(text), max_(max) { havePeek_ = physical(peek_); }

    std::vector<Contact> read()
    {
        std::vector<Contact> out;
        int depth = 0;
        std::optional<Contact> card;
        bool v21 = false;
        std::size_t cardNo = 0;
        std::string raw;
        while (logical(raw)) {
            if (trim(raw).empty()) continue;
            const Property p = parse_property(raw);
            if (p.name == "BEGIN" && lower(trim(p.value)) == "vcard") {
                if (depth++ > 0) continue; // a card inside a card (AGENT): skipped
                if (out.size() == max_) too_many(max_);
                card.emplace();
                card->where = "card " + std::to_string(++cardNo);
                v21 = false;
                continue;
            }
            if (p.name == "END" && lower(trim(p.value)) == "vcard") {
                if (depth == 0) continue;
                if (--depth == 0 && card) {
                    out.push_back(std::move(*card));
                    card.reset();
                }
                continue;
            }
            if (depth != 1 || !card) continue; // outside cards, or inside a nested one
            take(*card, p, v21);
        }
        if (card) out.push_back(std::move(*card)); // a last card without END: what it holds is kept
        return out;
    }

private:
    static bool is_quoted_printable(const std::string& line)
    {
        const auto colon = line.find(':');
        return colon != std::string::npos && lower(line.substr(0, colon)).find("quoted-printable") != std::string::npos;
    }

    static std::string value_of(const Property& p)
    {
        const std::string encoding = param(p, "encoding");
        if (encoding == "quoted-printable") {
            const std::string bytes = decode_quoted_printable(p.value);
            const auto text = decode_charset(bytes, param(p, "charset"));
            return text ? *text : from_cp1252(bytes);
        }
        // Bytes that are not UTF-8 are in the property's character set; a
        // file of vCard 2.1 cards may mix several.
        if (!is_valid_utf8(p.value)) {
            if (const auto text = decode_charset(p.value, param(p, "charset"))) return *text;
            return from_cp1252(p.value);
        }
        return p.value;
    }

    static void take(Contact& c, const Property& p, bool& v21)
    {
        const std::string encoding = param(p, "encoding");
        if (encoding == "base64" || encoding == "b") return; // photos, sounds, keys
        if (p.name == "VERSION") {
            v21 = trim(p.value) == "2.1";
            return;
        }
        const std::string raw = value_of(p);
        // vCard 2.1 escapes nothing but the ";" of structured values.
        auto text = [&](const std::string& v) { return v21 ? v : unescape(v, false); };
        if (p.name == "FN") {
            c.fullName = trim(text(raw));
        } else if (p.name == "N") {
            const auto parts = split_structured(raw, ';');
            auto part = [&](std::size_t k) { return k < parts.size() ? trim(unescape(parts[k], v21)) : std::string(); };
            c.family = part(0);
            c.given = part(1);
            c.middle = part(2);
        } else if (p.name == "NICKNAME") {
            c.nickname = trim(unescape(split_structured(raw, ',')[0], v21));
        } else if (p.name == "ORG") {
            c.organisation = trim(unescape(split_structured(raw, ';')[0], v21));
        } else if (p.name == "TEL") {
            std::string v = trim(text(raw));
            if (starts_with_ci(v, "tel:")) v = v.substr(4);
            if (v.empty()) return;
            Kind k = Kind::Other;
            if (has_type(p, "fax")) k = has_type(p, "work") ? Kind::WorkFax : Kind::HomeFax;
            else if (has_type(p, "cell") || has_type(p, "mobile") || has_type(p, "iphone")) k = Kind::Mobile;
            else if (has_type(p, "work")) k = Kind::Work;
            else if (has_type(p, "home")) k = Kind::Home;
            c.phones.push_back({k, v, type_label(p, "phone")});
        } else if (p.name == "EMAIL") {
            std::string v = trim(text(raw));
            if (starts_with_ci(v, "mailto:")) v = v.substr(7);
            if (v.empty()) return;
            const Kind k = has_type(p, "work") ? Kind::Work : has_type(p, "home") ? Kind::Home : Kind::Other;
            c.emails.push_back({k, v, type_label(p, "e-mail")});
        } else if (p.name == "NOTE") {
            const std::string v = text(raw);
            if (!trim(v).empty()) c.notes.push_back(v);
        }
    }

    // The next line, whatever ends it: LF, CRLF, CR or CR CR LF.
    bool physical(std::string_view& line)
    {
        if (pos_ >= text_.size()) return false;
        const std::size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
            return true;
        }
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (text_[end] == '\r') {
            if (text_.substr(pos_, 2) == "\r\n") pos_ += 2;
            else if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        }
        return true;
    }

    // The next logical line: folded lines rejoined, and quoted-printable
    // values rejoined across their soft line breaks ("=" at the end).
    bool logical(std::string& out)
    {
        if (!havePeek_) return false;
        out.assign(peek_);
        havePeek_ = physical(peek_);
        for (;;) {
            if (is_quoted_printable(out) && !out.empty() && out.back() == '=' && havePeek_) {
                out.pop_back();
                out.append(peek_);
            } else if (havePeek_ && !peek_.empty() && (peek_[0] == ' ' || peek_[0] == '\t')) {
                out.append(peek_.substr(1));
            } else {
                return true;
            }
            havePeek_ = physical(peek_);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string_view peek_;
    bool havePeek_ = false;
    std::size_t max_;
};

// --- CSV ------------------------------------------------------------------

class CsvRecords {
public:
    CsvRecords(std::string_view text, char delimiter) : text_(text), sep_(delimiter) {}

    bool next(std::vector<std::string>& row)
    {
        row.clear();
        std::string field;
        bool quoted = false, any = false;
        for (; i_ < text_.size(); ++i_) {
            const char c = text_[i_];
            if (quoted) {
                if (c == '"') {
                    if (i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
                        field += '"';
                        ++i_;
                    } else {
                        quoted = false;
                    }
                } else {
                    field += c;
                }
                continue;
            }
            if (c == '"' && trim(field).empty()) {
                quoted = true;
                any = true;
                field.clear();
            } else if (c == sep_) {
                row.push_back(std::move(field));
                field.clear();
                any = true;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n') ++i_;
                row.push_back(std::move(field));
                field.clear();
                if (any || row.size() > 1 || !row[0].empty()) {
                    ++i_;
                    return true;
                }
                row.clear();
                any = false;
            } else {
                field += c;
                any = true;
            }
        }
        if (quoted) throw ImportError("the CSV ends inside a quoted field");
        if (any || !field.empty() || !row.empty()) {
            row.push_back(std::move(field));
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    char sep_;
    std::size_t i_ = 0;
};

// The delimiter the header row uses most, outside quotes.
char detect_delimiter(std::string_view text)
{
    std::array<std::pair<char, int>, 3> counts{{{',', 0}, {';', 0}, {'\t', 0}}};
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) break;
        if (quoted) continue;
        for (auto& [d, n] : counts)
            if (c == d) ++n;
    }
    char best = ',';
    int most = 0;
    for (const auto& [d, n] : counts)
        if (n > most) {
            best = d;
            most = n;
        }
    return best;
}

enum class Role { None, Name, Given, Middle, Family, Display, Nickname, Organisation, Phone, Email, Notes,
                  PairType, PairValue };

struct Column {
    Role role = Role::None;
    Kind kind = Kind::Other;
    std::string label;
    bool emailPair = false; // PairType / PairValue: E-mail N rather than Phone N
    int pair = 0;
};

Kind kind_from_label(const std::string& type, bool email)
{
    const std::string t = lower(type);
    const bool fax = t.find("fax") != std::string::npos;
    if (fax) return t.find("work") != std::string::npos || t.find("business") != std::string::npos ? Kind::WorkFax
                                                                                                  : Kind::HomeFax;
    if (!email && (t.find("mobile") != std::string::npos || t.find("cell") != std::string::npos)) return Kind::Mobile;
    if (t.find("work") != std::string::npos || t.find("business") != std::string::npos) return Kind::Work;
    if (t.find("home") != std::string::npos) return Kind::Home;
    return Kind::Other;
}

Column classify(const std::string& header)
{
    const std::string h = lower(trim(header));
    Column c;
    auto phone = [&](Kind k) { c.role = Role::Phone; c.kind = k; c.label = trim(header); };
    auto email = [&](Kind k) { c.role = Role::Email; c.kind = k; c.label = trim(header); };
    // Google's numbered pairs: "Phone 1 - Type" / "Phone 1 - Value".
    for (const auto& [prefix, isEmail] : {std::pair<const char*, bool>{"phone ", false}, {"e-mail ", true}}) {
        if (h.rfind(prefix, 0) != 0) continue;
        const auto dash = h.find(" - ");
        if (dash == std::string::npos) continue;
        const std::string n = h.substr(std::string(prefix).size(), dash - std::string(prefix).size());
        if (n.empty() || !std::all_of(n.begin(), n.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
        const std::string what = h.substr(dash + 3);
        if (what != "type" && what != "value") continue;
        c.role = what == "type" ? Role::PairType : Role::PairValue;
        c.emailPair = isEmail;
        c.pair = std::stoi(n);
        return c;
    }
    static const std::map<std::string, Role> names = {
        {"name", Role::Name}, {"full name", Role::Name}, {"formatted name", Role::Name},
        {"given name", Role::Given}, {"first name", Role::Given}, {"first", Role::Given},
        {"additional name", Role::Middle}, {"middle name", Role::Middle},
        {"family name", Role::Family}, {"last name", Role::Family}, {"surname", Role::Family}, {"last", Role::Family},
        {"display name", Role::Display}, {"nickname", Role::Nickname}, {"nick name", Role::Nickname},
        {"organization", Role::Organisation}, {"organisation", Role::Organisation}, {"company", Role::Organisation},
        {"organization 1 - name", Role::Organisation},
        {"notes", Role::Notes}, {"note", Role::Notes},
    };
    if (const auto it = names.find(h); it != names.end()) {
        c.role = it->second;
        return c;
    }
    static const std::map<std::string, Kind> phones = {
        {"home phone", Kind::Home}, {"home phone 2", Kind::Home}, {"mobile phone", Kind::Mobile},
        {"mobile number", Kind::Mobile}, {"mobile", Kind::Mobile}, {"cell phone", Kind::Mobile},
        {"work phone", Kind::Work}, {"business phone", Kind::Work}, {"business phone 2", Kind::Work},
        {"company main phone", Kind::Work}, {"other", Kind::Other}, {"other phone", Kind::Other},
        {"primary phone", Kind::Other}, {"pager", Kind::Other}, {"pager number", Kind::Other},
        {"car phone", Kind::Other}, {"assistant's phone", Kind::Other}, {"callback", Kind::Other},
        {"isdn", Kind::Other}, {"radio phone", Kind::Other}, {"telex", Kind::Other}, {"tty/tdd phone", Kind::Other},
        {"home fax", Kind::HomeFax}, {"fax number", Kind::HomeFax}, {"fax", Kind::HomeFax},
        {"work fax", Kind::WorkFax}, {"business fax", Kind::WorkFax}, {"other fax", Kind::HomeFax},
    };
    if (const auto it = phones.find(h); it != phones.end()) {
        phone(it->second);
        return c;
    }
    static const std::map<std::string, Kind> emails = {
        {"home e-mail", Kind::Home}, {"e-mail address", Kind::Home}, {"email address", Kind::Home},
        {"primary email", Kind::Home}, {"email", Kind::Home}, {"e-mail", Kind::Home},
        {"work e-mail", Kind::Work}, {"secondary email", Kind::Work}, {"e-mail 2 address", Kind::Work},
        {"email 2 address", Kind::Work}, {"e-mail 3 address", Kind::Other}, {"email 3 address", Kind::Other},
    };
    if (const auto it = emails.find(h); it != emails.end()) {
        email(it->second);
        return c;
    }
    // Other exporters' words for the same: "Email Home", "Home Mobile",
    // "Phone Video", "Work Fax 2".
    const bool mail = h.find("mail") != std::string::npos && h.find("address 2") == std::string::npos &&
                      h.find("street") == std::string::npos && h.find("type") == std::string::npos;
    if (mail) {
        email(h.find("work") != std::string::npos || h.find("business") != std::string::npos ? Kind::Work
              : h.find("home") != std::string::npos || h.find("primary") != std::string::npos ? Kind::Home
                                                                                               : Kind::Other);
        return c;
    }
    for (const char* word : {"phone", "fax", "mobile", "pager", "cell", "tel"}) {
        if (h.find(word) != std::string::npos && h.find("type") == std::string::npos) {
            phone(kind_from_label(h, false));
            return c;
        }
    }
    return c;
}

// Google joins several values of one pair with " ::: ".
std::vector<std::string> split_multi(const std::string& v)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto at = v.find(":::", from);
        const std::string part = trim(v.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (!part.empty()) out.push_back(part);
        if (at == std::string::npos) break;
        from = at + 3;
    }
    return out;
}

std::vector<Contact> read_csv(std::string_view text, std::size_t max)
{
    CsvRecords records(text, detect_delimiter(text));
    std::vector<std::string> header, row;
    if (!records.next(header)) throw ImportError("the CSV has no header row");
    std::vector<Column> columns;
    for (const auto& h : header) columns.push_back(classify(h));
    if (std::all_of(columns.begin(), columns.end(), [](const Column& c) { return c.role == Role::None; }))
        throw ImportError("row 1: no column has a known name (Name, First Name, Home Phone, E-mail Address, ...)");
    std::vector<Contact> out;
    std::size_t rowNo = 1;
    while (records.next(row)) {
        ++rowNo;
        if (out.size() == max) too_many(max);
        Contact c;
        c.where = "row " + std::to_string(rowNo);
        std::map<std::pair<bool, int>, std::pair<std::string, std::string>> pairs; // (email?, n) -> type, value
        for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
            const Column& col = columns[i];
            // As written, blanks included: the book's own CSV reads back exactly.
            const std::string& v = row[i];
            if (v.empty()) continue;
            switch (col.role) {
            case Role::None: break;
            case Role::Name: c.fullName = v; break;
            case Role::Given: c.given = v; break;
            case Role::Middle: c.middle = v; break;
            case Role::Family: c.family = v; break;
            case Role::Display: c.display = v; break;
            case Role::Nickname: c.nickname = v; break;
            case Role::Organisation: c.organisation = v; break;
            case Role::Phone: c.phones.push_back({col.kind, v, col.label}); break;
            case Role::Email: c.emails.push_back({col.kind, v, col.label}); break;
            case Role::Notes: c.notes.push_back(row[i]); break;
            case Role::PairType: pairs[{col.emailPair, col.pair}].first = v; break;
            case Role::PairValue: pairs[{col.emailPair, col.pair}].second = v; break;
            }
        }
        for (const auto& [key, tv] : pairs) {
            const auto& [type, value] = tv;
            const bool isEmail = key.first;
            std::string label = trim(type);
            if (label.rfind("* ", 0) == 0) label = label.substr(2); // Google marks the primary one
            const Kind kind = kind_from_label(label, isEmail);
            for (const std::string& v : split_multi(value)) {
                const std::string l = (label.empty() ? std::string() : label + " ") + (isEmail ? "e-mail" : "phone");
                (isEmail ? c.emails : c.phones).push_back({kind, v, l});
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

// A vCard file when its first line that is not blank is BEGIN:VCARD.
bool looks_like_vcard(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    const auto end = text.find_first_of("\r\n", start);
    return lower(trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) ==
           "begin:vcard";
}

// --- laying contacts out in entries -----------------------------------------

enum Field { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };
constexpr std::array<const char*, kEntryFields> kFieldNames = {
    "Name", "Home Phone", "Mobile Phone", "Work Phone", "Other", "Home Fax", "Work Fax", "Home E-Mail",
    "Work E-Mail", "Misc / Notes"};

std::string name_of(const Contact& c, std::string& from)
{
    if (!c.fullName.empty()) return c.fullName;
    if (!c.display.empty()) return c.display;
    std::string composed;
    for (const std::string* part : {&c.given, &c.middle, &c.family})
        if (!part->empty()) composed += (composed.empty() ? "" : " ") + *part;
    if (!composed.empty()) return composed;
    if (!c.nickname.empty()) {
        from = "its nickname";
        return c.nickname;
    }
    if (!c.organisation.empty()) {
        from = "its organisation";
        return c.organisation;
    }
    if (!c.emails.empty()) {
        from = "its e-mail address";
        return c.emails.front().text;
    }
    return {};
}

std::string describe(const Contact& c, const std::string& name)
{
    return c.where + (name.empty() ? std::string() : " (" + name + ")");
}

#ifdef ZARNU_HAVE_ICONV
std::string transliterate(const std::string& text)
{
    // Character by character, so that one that has no Windows-1252 form
    // becomes "?" and the rest keep theirs.
    std::string out;
    for (char32_t cp : to_u32(text)) {
        std::string one;
        append_utf8(one, cp);
        if (cp == U'~') {
            out += '-';
            continue;
        }
        if (is_encipherable(cp)) {
            out += one;
            continue;
        }
        const auto narrow = iconv_convert(one, "UTF-8", "WINDOWS-1252//TRANSLIT");
        const std::string back = narrow && !narrow->empty() ? from_cp1252(*narrow) : std::string("?");
        out += is_storable_field(back) ? back : std::string("?");
    }
    return out;
}
#else
std::string transliterate(const std::string& text)
{
    std::string out;
    for (char32_t cp : to_u32(text)) {
        if (cp == U'~') out += '-';
        else if (is_encipherable(cp)) append_utf8(out, cp);
        else out += '?';
    }
    return out;
}
#endif

} // namespace

std::vector<Contact> read_contacts(std::string_view bytes, const ImportOptions& options)
{
    // The bytes are read where they lie; only a file that needs converting
    // is copied.
    const auto unicode = decode_unicode(bytes);
    const std::string_view raw = unicode ? std::string_view(*unicode) : bytes;
    const bool vcard = options.format == ImportOptions::Format::Vcard ||
                       (options.format == ImportOptions::Format::Auto && looks_like_vcard(raw));
    if (vcard) {
        // Each value is decoded by its own character set.
        auto contacts = VcardReader(raw, options.maxEntries).read();
        if (contacts.empty()) throw ImportError("no vCard was found");
        return contacts;
    }
    if (unicode) return read_csv(raw, options.maxEntries);
    std::string converted;
    const bool asIs = options.encoding == ImportOptions::Encoding::Utf8 ||
                      (options.encoding == ImportOptions::Encoding::Auto && is_valid_utf8(bytes));
    if (!asIs) converted = from_cp1252(bytes);
    return read_csv(asIs ? bytes : std::string_view(converted), options.maxEntries);
}

ImportReport to_entries(const std::vector<Contact>& contacts, const ImportOptions& options)
{
    ImportReport report;
    report.contactsRead = contacts.size();
    for (const Contact& c : contacts) {
        Entry e;
        std::string from;
        e.fields[Name] = name_of(c, from);
        const std::string who = describe(c, e.fields[Name]);
        std::vector<std::string> moved, also;
        if (e.fields[Name].empty()) report.notices.push_back(c.where + ": no name, no e-mail address: the entry has no name");
        else if (!from.empty()) report.notices.push_back(who + ": named from " + from);

        // First every value that finds the field of its kind free, then the
        // rest: the other e-mail field, Other, and last the notes.
        struct Placed {
            const Contact::Value* value;
            Field own;
            std::optional<Field> second;
        };
        std::vector<Placed> values;
        for (const auto& v : c.phones) {
            Field f = Other;
            switch (v.kind) {
            case Kind::Home: f = HomePhone; break;
            case Kind::Mobile: f = Mobile; break;
            case Kind::Work: f = WorkPhone; break;
            case Kind::HomeFax: f = HomeFax; break;
            case Kind::WorkFax: f = WorkFax; break;
            case Kind::Other: f = Other; break;
            }
            values.push_back({&v, f, std::nullopt});
        }
        for (const auto& v : c.emails) {
            if (v.kind == Kind::Work) values.push_back({&v, WorkEmail, HomeEmail});
            else values.push_back({&v, HomeEmail, WorkEmail});
        }
        std::vector<const Placed*> waiting;
        for (const Placed& p : values) {
            if (e.fields[p.own].empty()) e.fields[p.own] = p.value->text;
            else waiting.push_back(&p);
        }
        for (const Placed* p : waiting) {
            const Contact::Value& v = *p->value;
            if (p->second && e.fields[*p->second].empty()) {
                e.fields[*p->second] = v.text;
                continue;
            }
            ++report.valuesMoved;
            if (e.fields[Other].empty()) {
                e.fields[Other] = v.text;
                moved.push_back(v.label + " " + v.text + " to Other");
            } else {
                also.push_back(v.label + " " + v.text);
                moved.push_back(v.label + " " + v.text + " to Misc / Notes");
            }
        }
        std::string notes;
        for (const auto& n : c.notes) notes += (notes.empty() ? "" : "\n") + n;
        if (!also.empty()) {
            std::string line = "Also:";
            for (std::size_t i = 0; i < also.size(); ++i) line += (i ? "; " : " ") + also[i];
            notes += (notes.empty() ? "" : "\n") + line;
        }
        e.fields[Notes] = notes;
        if (!moved.empty()) {
            std::string line = who + ": moved";
            for (std::size_t i = 0; i < moved.size(); ++i) line += (i ? "; " : " ") + moved[i];
            report.notices.push_back(line);
        }

        // Characters a book cannot store.
        bool skipCard = false;
        for (std::size_t k = 0; k < kEntryFields; ++k) {
            if (is_storable_field(e.fields[k])) continue;
            const std::string what = who + ": " + kFieldNames[k] + " \"" + e.fields[k] + "\"";
            switch (options.unstorable) {
            case ImportOptions::Unstorable::Refuse:
                report.unstorable.push_back(what + " holds a character a phone book cannot store");
                break;
            case ImportOptions::Unstorable::Skip:
                if (k == Name) {
                    skipCard = true;
                } else {
                    report.notices.push_back(what + " skipped: it holds a character a phone book cannot store");
                    e.fields[k].clear();
                }
                break;
            case ImportOptions::Unstorable::Replace: {
                const std::string replaced = transliterate(e.fields[k]);
                report.notices.push_back(what + " became \"" + replaced + "\"");
                e.fields[k] = replaced;
                break;
            }
            }
        }
        if (skipCard) {
            ++report.skipped;
            report.notices.push_back(who + " skipped: its name holds a character a phone book cannot store");
            continue;
        }
        for (std::size_t k = 1; k < kEntryFields; ++k)
            if (e.fields[k].empty()) e.fields[k] = kNoneEntered;
        report.entries.push_back(std::move(e));
    }
    return report;
}

ImportReport import_contacts(std::string_view bytes, const ImportOptions& options)
{
    return to_entries(read_contacts(bytes, options), options);
}

namespace {

std::set<std::string> values_of(const Entry& e)
{
    std::set<std::string> out;
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (!e.fields[k].empty() && e.fields[k] != kNoneEntered) out.insert(e.fields[k]);
    return out;
}

} // namespace

MergeReport merge_into(EntryTable& book, const EntryTable& incoming)
{
    MergeReport report;
    for (const Entry& in : incoming) {
        const auto mine = values_of(in);
        bool done = false;
        for (Entry& have : book) {
            if (have.fields[Name] != in.fields[Name]) continue;
            const auto theirs = values_of(have);
            if (theirs == mine) {
                ++report.duplicates;
                report.notices.push_back(in.fields[Name] + ": already in the book, not added again");
                done = true;
                break;
            }
            if (std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end())) {
                // Only extra values: into the entry's free fields, the same
                // field where free, else Other, else the notes.
                std::vector<std::string> put;
                for (std::size_t k = 1; k < kEntryFields; ++k) {
                    const std::string& v = in.fields[k];
                    if (v.empty() || v == kNoneEntered || theirs.count(v)) continue;
                    auto freeField = [&](std::size_t f) { return have.fields[f].empty() || have.fields[f] == kNoneEntered; };
                    if (freeField(k)) {
                        have.fields[k] = v;
                    } else if (freeField(Other)) {
                        have.fields[Other] = v;
                    } else {
                        have.fields[Notes] = (freeField(Notes) ? std::string() : have.fields[Notes] + "\n") + "Also: " + v;
                    }
                    put.push_back(v);
                }
                ++report.merged;
                std::string line = in.fields[Name] + ": merged into the entry already there:";
                for (std::size_t i = 0; i < put.size(); ++i) line += (i ? ", " : " ") + put[i];
                report.notices.push_back(line);
                done = true;
                break;
            }
        }
        if (!done) {
            book.push_back(in);
            ++report.added;
        }
    }
    return report;
}

} // namespace zarnu::contacts
