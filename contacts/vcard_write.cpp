#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string_view>
#include <tuple>

#include "contacts/export.hpp"
#include "contacts/detail.hpp"
#include "core/fnv.hpp"

namespace zarnu::contacts {

const std::array<const char*, kEntryFields> detail::kFieldProperties = per_field<const char*>({
    "", "TEL;TYPE=HOME,VOICE", "TEL;TYPE=CELL", "TEL;TYPE=WORK,VOICE", "TEL;TYPE=VOICE", "TEL;TYPE=HOME,FAX",
    "TEL;TYPE=WORK,FAX", "EMAIL;TYPE=INTERNET,HOME", "EMAIL;TYPE=INTERNET,WORK", ""});

namespace {

using enum detail::Field;

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool is_set(const std::string& field) { return !field.empty() && field != kNoneEntered; }




} // namespace

std::string vcard_escape(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\n";
            // CR LF is one line break: without this skip "a\r\nb" would come out with two.
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string vcard_fold(const std::string& line)
{
    // 75 octets a line, continuation lines start with a space; a UTF-8
    // sequence is never cut.
    std::string out;
    std::size_t pos = 0, limit = 75;
    // A line of exactly 75 octets stays whole. One of 160 ASCII octets is cut at 75 and 149,
    // leaving 11.
    while (line.size() - pos > limit) {
        std::size_t cut = pos + limit;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        // Nothing but continuation bytes (not UTF-8 at all): cut at the
        // limit, so that every line still moves on.
        if (cut == pos) cut = pos + limit;
        out += line.substr(pos, cut - pos) + "\r\n ";
        pos = cut;
        limit = 74; // the leading space counts
    }
    return out + line.substr(pos) + "\r\n";
}

// Returns family, then given: "Smith, Anna Maria" and "Anna Maria Smith" both give {"Smith", "Anna
// Maria"}. A single word becomes the family name.
std::pair<std::string, std::string> vcard_name_parts(const std::string& name)
{
    const std::string trimmed = trim(name);
    // "Family, Given": the way many books list people.
    if (const auto comma = trimmed.find(','); comma != std::string::npos)
        return {trim(trimmed.substr(0, comma)), trim(trimmed.substr(comma + 1))};
    // Otherwise the last word is the family name, the rest given names.
    const auto space = trimmed.find_last_of(' ');
    if (space == std::string::npos) return {trimmed, {}};
    return {trimmed.substr(space + 1), trim(trimmed.substr(0, space))};
}

VcardName vcard_name(const std::string& name)
{
    // The titles and suffixes address books put in N's own parts, as
    // written before and after a name (compared without case or a final dot).
    static const std::array<std::string_view, 19> kPrefixes = {"mr", "mrs", "ms", "miss", "mx", "dr", "prof",
                                                               "sir", "dame", "rev", "herr", "frau", "mme", "mlle",
                                                               "sr", "sra", "srta", "sig", "dott"};
    static const std::array<std::string_view, 13> kSuffixes = {"jr", "sr", "ii", "iii", "iv", "phd", "md", "esq",
                                                               "dr", "msc", "bsc", "mba", "dds"};
    const auto is_one = [](std::string_view word, const auto& table) {
        if (!word.empty() && word.back() == '.') word.remove_suffix(1);
        if (!word.empty() && word.back() == ',') word.remove_suffix(1);
        const std::string w = detail::lower(word);
        return std::find(table.begin(), table.end(), w) != table.end();
    };
    VcardName out;
    std::string rest = trim(name);
    // A title is no name of its own: one is taken only when words are left.
    if (const auto space = rest.find(' ');
        space != std::string::npos && is_one(std::string_view(rest).substr(0, space), kPrefixes)) {
        out.prefix = rest.substr(0, space);
        rest = trim(rest.substr(space + 1));
    }
    if (const auto space = rest.find_last_of(' ');
        space != std::string::npos && is_one(std::string_view(rest).substr(space + 1), kSuffixes)) {
        out.suffix = rest.substr(space + 1);
        rest = trim(rest.substr(0, space));
        if (!rest.empty() && rest.back() == ',') rest = trim(rest.substr(0, rest.size() - 1)); // "Smith, Jr."
    }
    std::tie(out.family, out.given) = vcard_name_parts(rest);
    return out;
}

std::vector<std::string> vcard_uids(const EntryTable& entries)
{
    // From the entry's own fields, and how many equal entries came before,
    // so that an unchanged book exports the same UIDs every time.
    std::vector<std::string> out;
    std::map<std::string, int> seen;
    for (const Entry& e : entries) {
        const std::string key = entry_text(e);
        const std::string salted = key + "#" + std::to_string(seen[key]++);
        const std::uint64_t a = fnv1a_64(salted);
        const std::uint64_t b = fnv1a_64(salted, 0x84222325cbf29ce4ull ^ a);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%08x-%04x-5%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                      static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                      static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                      static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
        out.push_back(buf);
    }
    return out;
}

std::string to_vcard_card(const Entry& e, const std::string& uid)
{
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    out += vcard_fold("UID:" + uid);
    const std::string& name = e.fields[Name];
    // An entry without a name says so, so that the import makes it none.
    out += vcard_fold((name.empty() ? "FN;X-ZARNU-FIELD=NAME:" : "FN:") + vcard_escape(name));
    const VcardName n = vcard_name(name);
    out += vcard_fold("N:" + vcard_escape(n.family) + ";" + vcard_escape(n.given) + ";;" + vcard_escape(n.prefix) + ";" +
                      vcard_escape(n.suffix));
    // Other may hold an e-mail address: it goes after the typed ones, so
    // that a reader gives those their fields, and says it was in Other, so
    // that the import puts it back there.
    const bool otherEmail = detail::looks_like_email(e.fields[Other]);
    for (std::size_t k = Name + 1; k < Notes; ++k)
        if (is_set(e.fields[k]) && !(k == Other && otherEmail))
            out += vcard_fold(std::string(detail::kFieldProperties[k]) + ":" + vcard_escape(e.fields[k]));
    if (otherEmail) out += vcard_fold(std::string(detail::kOtherEmailHead) + ":" + vcard_escape(e.fields[Other]));
    if (is_set(e.fields[Notes])) out += vcard_fold("NOTE:" + vcard_escape(e.fields[Notes]));
    out += "END:VCARD\r\n";
    return out;
}

std::vector<std::string> to_vcard_cards(const EntryTable& entries)
{
    const std::vector<std::string> uids = vcard_uids(entries);
    std::vector<std::string> cards;
    cards.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) cards.push_back(to_vcard_card(entries[i], "urn:uuid:" + uids[i]));
    return cards;
}

std::string to_vcard(const EntryTable& entries)
{
    std::string out;
    for (const std::string& card : to_vcard_cards(entries)) out += card;
    return out;
}


} // namespace zarnu::contacts
