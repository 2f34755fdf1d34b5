// jCard (RFC 7095): vCard's properties as JSON arrays. Each card is turned
// into the vCard text it stands for and read by the vCard reader, so that
// both forms say the same of the same contact.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "contacts/detail.hpp"

namespace zarnu::contacts::detail {

namespace {

// No card of a real address book comes near this, photos included.
constexpr std::size_t kMaxCardBytes = 4u << 20;
// A card's arrays and objects nest five deep at most (the card, its
// properties, a property, a structured value, a part's values); past this
// a card is refused before it is parsed, so that no nesting is followed
// that the parsing, or the text made of it, would have to recurse into.
constexpr int kMaxDepth = 16;

std::string_view skip_blanks(std::string_view s)
{
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

// A text value as a vCard line writes it.
std::string escaped(const std::string& v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c != '\r') out += c;
    }
    return out;
}

std::string scalar(const nlohmann::json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

// One value: a structured one's parts joined by ";", a part's several
// values by ",".
std::string value_text(const nlohmann::json& v)
{
    if (!v.is_array()) return escaped(scalar(v));
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ';';
        if (v[i].is_array()) {
            for (std::size_t k = 0; k < v[i].size(); ++k) out += (k ? "," : "") + escaped(scalar(v[i][k]));
        } else {
            out += escaped(scalar(v[i]));
        }
    }
    return out;
}

std::string parameter_text(const nlohmann::json& v)
{
    std::string out;
    auto one = [&](const nlohmann::json& x) {
        std::string s = scalar(x);
        // Quoted where a vCard reader would otherwise split it.
        if (s.find_first_of(",;:") != std::string::npos) s = "\"" + s + "\"";
        out += (out.empty() ? "" : ",") + s;
    };
    if (v.is_array()) {
        for (const auto& x : v) one(x);
    } else {
        one(v);
    }
    return out;
}

std::string card_text(const nlohmann::json& card, std::size_t n)
{
    const std::string where = "jCard " + std::to_string(n) + ": ";
    if (!card.is_array() || card.size() != 2 || !card[0].is_string() || card[0].get<std::string>() != "vcard" ||
        !card[1].is_array())
        throw ImportError(where + "it is not [\"vcard\", [properties]]");
    std::string out = "BEGIN:VCARD\r\n";
    bool version = false;
    for (const auto& p : card[1]) {
        if (!p.is_array() || p.size() < 4 || !p[0].is_string() || !p[1].is_object() || !p[2].is_string())
            throw ImportError(where + "a property is not [name, {parameters}, type, value]");
        std::string name = p[0].get<std::string>();
        if (name.empty() || name.find_first_of(":;\r\n") != std::string::npos)
            throw ImportError(where + "a property has no name a vCard could hold");
        version = version || name == "version";
        std::string group, parameters;
        for (const auto& [key, value] : p[1].items()) {
            if (key == "group") group = scalar(value) + ".";
            else parameters += ";" + key + "=" + parameter_text(value);
        }
        std::string head = group;
        head += name;
        head += parameters;
        if (p[2].get<std::string>() != "text" && p[2].get<std::string>() != "unknown")
            head += ";VALUE=" + p[2].get<std::string>();
        std::string values;
        for (std::size_t i = 3; i < p.size(); ++i) values += (i > 3 ? "," : "") + value_text(p[i]);
        out += head;
        out += ':';
        out += values;
        out += "\r\n";
    }
    if (!version) out.insert(out.find("\r\n") + 2, "VERSION:4.0\r\n");
    return out + "END:VCARD\r\n";
}

[[noreturn]] void throw_too_deep(std::size_t n)
{
    throw ImportError("jCard " + std::to_string(n) + ": its arrays nest more than " + std::to_string(kMaxDepth) +
                      " deep, as no card's do; nothing was written");
}

[[noreturn]] void throw_too_large()
{
    throw ImportError("a jCard is larger than " + std::to_string(kMaxCardBytes >> 20) +
                      " MiB, more than any address book writes; nothing was written");
}

// Where the JSON of a card that starts at `start` of the file fails, and
// why, in the file's lines and columns: `byte` is the parser's count of
// the card's bytes read when it failed.
std::string where_json_fails(std::string_view file, std::size_t start, std::string_view card, std::size_t byte)
{
    const std::size_t at = start + std::min(byte == 0 ? 0 : byte - 1, card.size());
    const std::string_view before = file.substr(0, at);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::string place = "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
    if (byte > card.size() || at >= file.size()) return "it ends before its last bracket, at " + place;
    const char c = file[at];
    const std::string shown = c == '"'                                   ? std::string("a quotation mark")
                              : (static_cast<unsigned char>(c) & 0x80) != 0 ? std::string("8-bit text")
                                                                            : "\"" + std::string(1, c) + "\"";
    return "unexpected " + shown + " at " + place;
}

// The card's end (its closing bracket) from its start, its nesting
// checked on the way; npos when the text ends inside it.
std::size_t card_end(std::string_view text, std::size_t start, std::size_t n)
{
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) throw_too_deep(n);
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i;
        }
        if (i - start > kMaxCardBytes) throw_too_large();
    }
    return std::string_view::npos;
}

// Where each card of a file lies: the file is one card or an array of
// them, and each is parsed on its own so that a large file is never held
// as one tree.
template <typename Each>
void each_card_text(std::string_view text, const Each& each)
{
    text = skip_blanks(text);
    std::string_view rest = skip_blanks(text.substr(1));
    if (!rest.empty() && rest.front() == '"') {
        if (text.size() > kMaxCardBytes) throw_too_large();
        card_end(text, 0, 1); // its nesting, before it is parsed
        each(text);
        return;
    }
    std::size_t pos = text.size() - rest.size();
    for (std::size_t n = 1; pos < text.size(); ++n) {
        const std::size_t start = text.find_first_not_of(" \t\r\n,", pos);
        if (start == std::string_view::npos || text[start] == ']') return;
        if (text[start] != '[') throw ImportError("not a jCard file: the array holds something other than cards");
        const std::size_t i = card_end(text, start, n);
        if (i == std::string_view::npos) throw ImportError("the jCard file ends inside a card");
        each(text.substr(start, i + 1 - start));
        pos = i + 1;
    }
}

} // namespace

bool looks_like_jcard(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || text.front() != '[') return false;
    text = skip_blanks(text.substr(1));
    if (!text.empty() && text.front() == '[') text = skip_blanks(text.substr(1));
    return starts_with_ci(text, "\"vcard\"");
}

bool looks_like_json(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || (text.front() != '{' && text.front() != '[')) return false;
    // An object is JSON's alone; an array must parse whole (a CSV's first
    // cell may begin with a bracket).
    return text.front() == '{' || nlohmann::json::accept(text);
}

bool looks_like_xcard(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || text.front() != '<') return false;
    const std::string_view start = text.substr(0, 4096);
    return start.find("urn:ietf:params:xml:ns:vcard-4.0") != std::string_view::npos ||
           start.find("<vcards") != std::string_view::npos;
}

Reading read_jcard(std::string_view text, std::size_t max, const ContactSink* sink)
{
    Reading out;
    std::size_t n = 0, read = 0;
    each_card_text(text, [&](std::string_view one) {
        ++n;
        nlohmann::json card;
        try {
            card = nlohmann::json::parse(one);
        } catch (const nlohmann::json::parse_error& e) {
            throw ImportError("jCard " + std::to_string(n) + " is not JSON: " +
                              where_json_fails(text, static_cast<std::size_t>(one.data() - text.data()), one, e.byte));
        } catch (const nlohmann::json::exception&) {
            throw ImportError("jCard " + std::to_string(n) + " is not JSON");
        }
        std::string vcard;
        try {
            vcard = card_text(card, n);
        } catch (const nlohmann::json::exception& e) {
            throw ImportError("jCard " + std::to_string(n) + " cannot be read: " + e.what());
        }
        const ContactSink named = [&](Contact&& c) {
            if (read++ == max) too_many(max);
            c.where = "jCard " + std::to_string(n);
            if (sink) (*sink)(std::move(c));
            else out.contacts.push_back(std::move(c));
        };
        Reading r = read_vcard(vcard, max, &named);
        for (auto& notice : r.notices)
            keep_notice(out.notices, out.noticesLeftOut, "jCard " + std::to_string(n) + ": " + notice);
        out.noticesLeftOut += r.noticesLeftOut;
    });
    if (n == 0) throw ImportError("the jCard file holds no card");
    return out;
}

} // namespace zarnu::contacts::detail
