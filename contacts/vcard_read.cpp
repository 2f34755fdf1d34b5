#include <algorithm>
#include <cstdint>
#include <map>

#include "contacts/detail.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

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
            add_value(c, c.phones, {k, v, type_label(p, "phone")});
        } else if (p.name == "EMAIL") {
            std::string v = trim(text(raw));
            if (starts_with_ci(v, "mailto:")) v = v.substr(7);
            if (v.empty()) return;
            const Kind k = has_type(p, "work") ? Kind::Work : has_type(p, "home") ? Kind::Home : Kind::Other;
            add_value(c, c.emails, {k, v, type_label(p, "e-mail")});
        } else if (p.name == "NOTE") {
            const std::string v = text(raw);
            if (!trim(v).empty()) {
                hold(c, v.size());
                c.notes.push_back(v);
            }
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


} // namespace

bool looks_like_vcard(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    const auto end = text.find_first_of("\r\n", start);
    return lower(trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) ==
           "begin:vcard";
}

std::vector<Contact> read_vcard(std::string_view text, std::size_t maxEntries)
{
    return VcardReader(text, maxEntries).read();
}

} // namespace zarnu::contacts::detail
