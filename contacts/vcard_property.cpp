#include "contacts/vcard_property.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "contacts/detail.hpp"

namespace zarnu::contacts::detail {

namespace {

// Splits `head` at `sep` outside double quotes, quotes removed; TooWide
// past `limit` parts after the first `skip` (a property's name).
std::vector<std::string> split_unquoted(std::string_view head, char sep, std::size_t limit, const char* what,
                                        std::size_t skip = 0)
{
    std::vector<std::string> parts(1);
    bool quoted = false;
    std::size_t from = 0;
    auto flush = [&](std::size_t to) { parts.back().append(head.substr(from, to - from)); };
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c != '"' && (c != sep || quoted)) continue;
        flush(i);
        from = i + 1;
        if (c == '"') quoted = !quoted;
        else if (parts.size() == limit + skip)
            throw TooWide{"a property has more than " + std::to_string(limit) + " " + what};
        else parts.emplace_back();
    }
    flush(head.size());
    return parts;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

Property parse_property(std::string_view line)
{
    Property p;
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) colon = i;
    }
    if (colon == std::string_view::npos) return p;
    p.value = line.substr(colon + 1);
    const std::string_view whole = line.substr(0, colon);
    if (whole.find_first_of(";\".") == std::string_view::npos) {
        // Most lines: a bare name ("FN", "TEL").
        p.name = trim(whole);
        for (char& c : p.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return p;
    }
    std::vector<std::string> head = split_unquoted(whole, ';', kMaxParameters, "parameters", 1);
    std::string_view name = head[0];
    if (const auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    p.name = trim(name);
    for (char& c : p.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string param = trim(head[i]);
        const auto eq = param.find('=');
        if (eq == std::string::npos) {
            // vCard 2.1: bare types and bare encodings.
            std::string v = lower(param);
            if (v == "quoted-printable" || v == "base64" || v == "b") p.params.emplace_back("encoding", std::move(v));
            else p.types.push_back(std::move(v));
            continue;
        }
        std::string key = lower(trim(std::string_view(param).substr(0, eq)));
        std::string values = param.substr(eq + 1);
        if (key != "type") {
            p.params.emplace_back(std::move(key), std::move(values));
            continue;
        }
        for (const std::string& t : split_unquoted(values, ',', kMaxValues, "types"))
            if (std::string v = lower(trim(t)); !v.empty()) p.types.push_back(std::move(v));
    }
    return p;
}

std::string param(const Property& p, std::string_view key)
{
    for (const auto& [k, v] : p.params)
        if (k == key) return lower(trim(v));
    return {};
}

bool has_type(const Property& p, std::string_view type)
{
    return std::find(p.types.begin(), p.types.end(), type) != p.types.end();
}

// "=XX" is the byte XX; anything else stands as written.
std::string decode_quoted_printable(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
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

// vCard 3.0 and 4.0 escapes. vCard 2.1 escapes only the separator of
// structured values (`part`), but many of its writers escape commas as
// later versions do: "\," is a comma, and in a value that holds one, where
// the writer plainly escaped, "\\" and "\;" are a backslash and a semicolon.
// Other 2.1 backslashes stay as written (a phone's own card may hold them
// bare).
std::string unescape(std::string_view v, bool v21, bool part)
{
    if (v.find('\\') == std::string_view::npos) return std::string(v);
    const bool escapes = !v21 || v.find("\\,") != std::string_view::npos;
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[i + 1];
            // `\"` is no escape of the standard, but writers that quote
            // quotes mean a quote by it.
            const bool taken = (!v21 && (n == 'n' || n == 'N' || n == ':' || n == '"')) || n == ',' ||
                               (n == ';' && (escapes || part)) || (escapes && n == '\\');
            if (taken) {
                out += n == 'n' || n == 'N' ? '\n' : n;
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
std::vector<std::string_view> split_structured(std::string_view v, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\') ++i;
        else if (v[i] == sep) {
            if (parts.size() + 1 >= kMaxValues)
                throw TooWide{"a property has more than " + std::to_string(kMaxValues) + " values"};
            parts.push_back(v.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(v.substr(std::min(from, v.size())));
    return parts;
}

// The parts of a structured value (an address, an organisation), unescaped
// and joined by ", ", the empty ones left out.
std::string joined_parts(std::string_view raw, char sep, bool v21)
{
    std::string out;
    for (std::string_view part : split_structured(raw, sep)) {
        const std::string text = trim(unescape(part, v21, true));
        if (text.empty()) continue;
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

std::string type_label(const Property& p, const char* what)
{
    // Each type once, and no more of them than a label reads well with:
    // a hostile card's thousand types would otherwise be written out
    // before every value that goes to the notes.
    constexpr std::size_t kMaxTypes = 6;
    std::string label;
    std::vector<std::string_view> taken;
    for (const auto& t : p.types) {
        if (t == "pref" || t == "internet" || t == "voice" || t.rfind("x-", 0) == 0) continue;
        if (std::find(taken.begin(), taken.end(), t) != taken.end()) continue;
        if (taken.size() == kMaxTypes) break;
        taken.push_back(t);
        if (!label.empty()) label += ' ';
        label += t;
    }
    return label.empty() ? std::string(what) : label + " " + what;
}

// What the book leaves out on purpose, by the kind the summary counts.
const char* kind_left_out(const std::string& name)
{
    if (name == "PHOTO" || name == "LOGO") return "photos";
    if (name == "SOUND") return "sounds";
    if (name == "KEY") return "keys";
    static const std::array<const char*, 14> bookkeeping = {"UID",  "REV",    "PRODID", "CLIENTPIDMAP", "SORT-STRING",
                                                            "SOURCE", "NAME", "PROFILE", "KIND",        "XML",
                                                            "MAILER", "CLASS", "X-ABUID", "X-ABSHOWAS"};
    for (const char* b : bookkeeping)
        if (name == b) return "bookkeeping properties";
    return "other properties";
}

// The labelled details, in the order they are written to the notes.
const char* detail_label(const std::string& name)
{
    if (name == "TITLE") return "Title";
    if (name == "ROLE") return "Role";
    if (name == "BDAY") return "Birthday";
    if (name == "ANNIVERSARY" || name == "X-ANNIVERSARY") return "Anniversary";
    if (name == "URL") return "Web page";
    if (name == "IMPP") return "IM";
    if (name == "LABEL") return "Address label";
    // Thunderbird's four custom fields, as its LDIF and CSV name them.
    if (name == "X-CUSTOM1") return "Custom 1";
    if (name == "X-CUSTOM2") return "Custom 2";
    if (name == "X-CUSTOM3") return "Custom 3";
    if (name == "X-CUSTOM4") return "Custom 4";
    return nullptr;
}

std::string address_label(const Property& p)
{
    if (has_type(p, "home")) return "Home address";
    if (has_type(p, "work")) return "Work address";
    return "Address";
}

} // namespace zarnu::contacts::detail
