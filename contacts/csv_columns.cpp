/*
 * Turns a column's header into a Column that says what its cells hold: part of a name, a phone or
 * e-mail with its kind, notes, a labelled detail, or half of a numbered type and value pair.
 * classify lets outlook_english put a foreign Outlook name into English, then classify_header
 * tries exact rules before loose ones; the first match wins, so the order of its steps decides the
 * result. A header that meets no rule leaves with Role::None. The lookup tables are local statics,
 * built on first use and only read afterwards.
 */
#include "contacts/csv_columns.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>

namespace zarnu::contacts::detail {

// Looks for words inside the label, and the first test that hits wins. Fax goes ahead because its
// kinds carry the place in themselves: "Work Fax 2" would otherwise stop at "work" and pass for a
// voice number. A fax with neither "work" nor "business" is HomeFax, as "Fax" and "Other Fax" are
// in classify_header's table.
Kind kind_from_label(const std::string& type, bool email)
{
    const std::string t = lower(type);
    const bool fax = t.find("fax") != std::string::npos;
    if (fax) return t.find("work") != std::string::npos || t.find("business") != std::string::npos ? Kind::WorkFax
                                                                                                  : Kind::HomeFax;
    // Tried before work and home, so "Home Mobile" is Kind::Mobile. With email set this test is
    // passed over, and a plain "Mobile" ends as Kind::Other.
    if (!email && (t.find("mobile") != std::string::npos || t.find("cell") != std::string::npos)) return Kind::Mobile;
    if (t.find("work") != std::string::npos || t.find("business") != std::string::npos) return Kind::Work;
    if (t.find("home") != std::string::npos) return Kind::Home;
    return Kind::Other;
}

namespace {

// "jabber" as "Jabber".
std::string header_case(std::string word)
{
    // toupper is defined only for values an unsigned char can hold, and a byte of UTF-8 text may
    // be negative as a plain char, hence the cast.
    if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// Columns of the details that have no field: addresses in parts, the
// organisation's other columns, birthdays, web pages.
std::optional<Column> detail_column(const std::string& h)
{
    Column c;
    c.role = Role::Detail;
    // Fills the one Column being built and hands back a copy of it, so anything else to be said of
    // the column, as formatted is below, must be set before part is called.
    auto part = [&](std::string label, const char* joiner) {
        c.label = std::move(label);
        c.joiner = joiner;
        return c;
    };
    static const std::array<const char*, 13> addressWords = {"street", "city", "state", "postal", "zip",
                                                             "country", "region", "po box", "pobox", "address",
                                                             "extended", "neighborhood", "formatted"};
    // Counts only together with one of the prefixes below: "home postal code" holds "postal" and
    // becomes a part of "Home address", while "home phone" holds no such word and is left for the
    // phone table.
    const bool addressy = std::any_of(addressWords.begin(), addressWords.end(),
                                      [&](const char* w) { return h.find(w) != std::string::npos; });
    // Google's numbered groups: "Address 1 - Street", "Website 1 - Value".
    if (h.rfind("address ", 0) == 0 && h.find(" - ") != std::string::npos) {
        // "address 1 - street" splits into the group "address 1" and the part "street". The group
        // is the label of the type column and of each part alike, which is what ties them
        // together.
        const std::string group = h.substr(0, h.find(" - "));
        const std::string what = h.substr(h.find(" - ") + 3);
        if (what == "type" || what == "label") { // Google's older export says Type, its newer Label
            c.role = Role::DetailType;
            c.label = group;
            return c;
        }
        c.formatted = what == "formatted";
        return part(group, ", ");
    }
    if (h.rfind("website ", 0) == 0 && h.ends_with(" - value")) return part("Web page", nullptr);
    if (h.rfind("website ", 0) == 0 && (h.ends_with(" - type") || h.ends_with(" - label"))) {
        c.role = Role::Skip;
        return c;
    }
    for (const auto& [prefix, label] : {std::pair<const char*, const char*>{"home ", "Home address"},
                                        {"business ", "Work address"},
                                        {"work ", "Work address"},
                                        {"other ", "Other address"}})
        if (h.rfind(prefix, 0) == 0 && addressy) return part(label, ", ");
    if (h == "address" || h == "postal address" || h == "mailing address") return part("Address", nullptr);
    // Roundcube's "IM Jabber", "Website Blog"; "Categories", Google's "Group Membership".
    if (h.rfind("im ", 0) == 0) return part("IM " + trim(header_case(h.substr(3))), nullptr);
    if (h.rfind("website", 0) == 0) return part("Web page", nullptr);
    if (h == "categories" || h == "group membership" || h == "labels") return part("Categories", nullptr);
    static const std::array<std::pair<const char*, const char*>, 25> single = {{
        {"job title", "Title"}, {"title", "Title"}, {"organization 1 - title", "Title"},
        {"organization title", "Title"}, {"position", "Title"},
        {"connected on", "Connected on"}, {"url", "Web page"},
        {"department", "Department"}, {"organization 1 - department", "Department"},
        {"organization department", "Department"},
        {"role", "Role"}, {"profession", "Role"},
        {"birthday", "Birthday"}, {"anniversary", "Anniversary"},
        // Thunderbird's: its first web page is the work one, as its LDIF says.
        {"web page", "Web page"}, {"web page 1", "Work web page"}, {"web page 2", "Web page"},
        {"custom 1", "Custom 1"}, {"custom 2", "Custom 2"}, {"custom 3", "Custom 3"}, {"custom 4", "Custom 4"},
        {"personal web page", "Web page"}, {"website", "Web page"}, {"business web page", "Work web page"},
        {"screen name", "IM"},
    }};
    for (const auto& [header, label] : single)
        if (h == header) return part(label, nullptr);
    // The three share one label and the joiner "-", so they are parts of a single line; a whole
    // "birthday" column, matched above, has no joiner.
    if (h == "birth year" || h == "birth month" || h == "birth day") return part("Birthday", "-");
    return std::nullopt;
}

Column classify_header(const std::string& header)
{
    const std::string h = lower(trim(header));
    Column c;
    // An e-mail address is a value: a first row that holds one is no header.
    if (h.find('@') != std::string::npos) return c;
    auto phone = [&](Kind k) { c.role = Role::Phone; c.kind = k; c.label = trim(header); };
    auto email = [&](Kind k) { c.role = Role::Email; c.kind = k; c.label = trim(header); };
    // Google's numbered pairs: "Phone 1 - Type" / "Phone 1 - Value".
    for (const auto& [prefix, isEmail] : {std::pair<const char*, bool>{"phone ", false}, {"e-mail ", true}}) {
        if (h.rfind(prefix, 0) != 0) continue;
        const auto dash = h.find(" - ");
        if (dash == std::string::npos) continue;
        // In "phone 2 - value" the dash group starts at 7 and the prefix is 6 long, so n is the
        // one character "2", and what begins at 10 with "value". Anything but digits here, as in
        // "phone home - value", leaves the header to the rules further down.
        const std::string n = h.substr(std::string(prefix).size(), dash - std::string(prefix).size());
        if (n.empty() || !std::all_of(n.begin(), n.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
        const std::string what = h.substr(dash + 3);
        if (what != "type" && what != "label" && what != "value") continue;
        c.role = what == "value" ? Role::PairValue : Role::PairType;
        // "Phone 1" and "E-mail 1" both have pair 1; this flag keeps them apart.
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
        {"organization 1 - name", Role::Organisation}, {"organization name", Role::Organisation},
        {"name prefix", Role::Prefix}, {"prefix", Role::Prefix}, {"name suffix", Role::Suffix}, {"suffix", Role::Suffix},
        {"notes", Role::Notes}, {"note", Role::Notes},
    };
    if (const auto it = names.find(h); it != names.end()) {
        c.role = it->second;
        return c;
    }
    // Has to stand before the loose tests at the end: "mailing address" holds "mail" and would be
    // taken for an e-mail column there.
    if (auto d = detail_column(h)) return *d;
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
    // Outlook's "E-mail Display Name" repeats the name and the address, and
    // "E-mail Type" says "SMTP": neither is a value of its own.
    if (h.find("mail") != std::string::npos && (h.find("display name") != std::string::npos || h.ends_with(" type"))) {
        c.role = Role::Skip;
        c.repeats = "e-mail types and display names (what the address says again)";
        return c;
    }
    // Other exporters' words for the same: "Email Home", "Home Mobile",
    // "Phone Video", "Work Fax 2".
    const bool mail = h.find("mail") != std::string::npos && h.find("address 2") == std::string::npos &&
                      h.find("street") == std::string::npos && h.find("type") == std::string::npos;
    // Set before the loose tests so that the Column they return carries it, and taken back at the
    // end if both miss.
    c.loose = true;
    if (mail) {
        // E-mail goes before the phone words, so "Email Mobile" is an e-mail column of Kind::Other
        // and not a mobile phone.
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
    c.loose = false;
    return c;
}

} // namespace

Column classify(const std::string& header)
{
    Column c;
    // The translation steers the classification but not the wording of phones and e-mails:
    // "Telefon privat" is read as "Home Phone", gives Role::Phone with Kind::Home, and keeps
    // "Telefon privat" as its label. A detail takes the English label, so "Geburtstag" is labelled
    // "Birthday".
    if (const auto english = outlook_english(header)) {
        c = classify_header(*english);
        // Said in the notes in the file's own words.
        if (c.role == Role::Phone || c.role == Role::Email) c.label = trim(header);
    } else {
        c = classify_header(header);
    }
    c.header = trim(header);
    return c;
}

// Each header must be one that classify reads as its short name means: "other-email" has "E-mail 3
// Address" because the e-mail table puts that under Kind::Other. "other" and "other-phone" are two
// names for one header.
const std::vector<std::pair<std::string, std::string>>& column_headers()
{
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"name", "Name"}, {"home-phone", "Home Phone"}, {"mobile-phone", "Mobile Phone"},
        {"work-phone", "Work Phone"}, {"other-phone", "Other Phone"}, {"other", "Other Phone"},
        {"home-fax", "Home Fax"}, {"work-fax", "Work Fax"}, {"home-email", "Home E-mail"},
        {"work-email", "Work E-mail"}, {"other-email", "E-mail 3 Address"}, {"notes", "Notes"},
        {"given-name", "Given Name"}, {"middle-name", "Middle Name"}, {"family-name", "Family Name"},
        {"display-name", "Display Name"}, {"nickname", "Nickname"}, {"organisation", "Organization"},
        {"title", "Job Title"}, {"department", "Department"}, {"address", "Address"}, {"birthday", "Birthday"},
        {"web-page", "Web Page"}, {"skip", ""},
    };
    return headers;
}

} // namespace zarnu::contacts::detail

namespace zarnu::contacts {

// Derived from column_headers, so a name added there appears here in the same place, with no
// second list to keep in step.
const std::vector<std::string>& csv_column_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, header] : detail::column_headers()) out.push_back(name);
        return out;
    }();
    return names;
}

} // namespace zarnu::contacts
