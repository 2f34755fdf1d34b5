#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "contacts/detail.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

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
            // A cell longer than a whole book could never be stored: the
            // reading stops there rather than hold it.
            if (field.size() > kBookRoom)
                throw ImportError("row " + std::to_string(records_ + 1) +
                                  ": a cell passes what one phone book can hold (" + std::to_string(kBookRoom) +
                                  " characters); nothing was written");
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
                    ++records_;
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
            ++records_;
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    char sep_;
    std::size_t i_ = 0;
    std::size_t records_ = 0; // rows returned, the header row counted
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

enum class Role { None, Skip, Name, Given, Middle, Family, Display, Nickname, Organisation, Phone, Email, Notes,
                  PairType, PairValue, Detail, DetailType };

struct Column {
    Role role = Role::None;
    Kind kind = Kind::Other;
    std::string label;      // Detail: the line's label; its group's, for a part of one
    std::string header;     // as written, for the summary
    bool emailPair = false; // PairType / PairValue: E-mail N rather than Phone N
    int pair = 0;
    const char* joiner = nullptr; // a part of a grouped detail (an address's street), joined by this
    bool formatted = false;       // the whole of its group, written out ("Address 1 - Formatted")
};

// "jabber" as "Jabber".
std::string header_case(std::string word)
{
    if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// Columns of the details that have no field: addresses in parts, the
// organisation's other columns, birthdays, web pages.
std::optional<Column> detail_column(const std::string& h)
{
    Column c;
    c.role = Role::Detail;
    auto part = [&](std::string label, const char* joiner) {
        c.label = std::move(label);
        c.joiner = joiner;
        return c;
    };
    static const std::array<const char*, 13> addressWords = {"street", "city", "state", "postal", "zip",
                                                             "country", "region", "po box", "pobox", "address",
                                                             "extended", "neighborhood", "formatted"};
    const bool addressy = std::any_of(addressWords.begin(), addressWords.end(),
                                      [&](const char* w) { return h.find(w) != std::string::npos; });
    // Google's numbered groups: "Address 1 - Street", "Website 1 - Value".
    if (h.rfind("address ", 0) == 0 && h.find(" - ") != std::string::npos) {
        const std::string group = h.substr(0, h.find(" - "));
        const std::string what = h.substr(h.find(" - ") + 3);
        if (what == "type") {
            c.role = Role::DetailType;
            c.label = group;
            return c;
        }
        c.formatted = what == "formatted";
        return part(group, ", ");
    }
    if (h.rfind("website ", 0) == 0 && h.ends_with(" - value")) return part("Web page", nullptr);
    if (h.rfind("website ", 0) == 0 && h.ends_with(" - type")) {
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
    if (h == "categories" || h == "group membership") return part("Categories", nullptr);
    static const std::array<std::pair<const char*, const char*>, 16> single = {{
        {"job title", "Title"}, {"title", "Title"}, {"organization 1 - title", "Title"},
        {"department", "Department"}, {"organization 1 - department", "Department"},
        {"role", "Role"}, {"profession", "Role"},
        {"birthday", "Birthday"}, {"anniversary", "Anniversary"},
        {"web page", "Web page"}, {"web page 1", "Web page"}, {"web page 2", "Web page"},
        {"personal web page", "Web page"}, {"website", "Web page"}, {"business web page", "Work web page"},
        {"screen name", "IM"},
    }};
    for (const auto& [header, label] : single)
        if (h == header) return part(label, nullptr);
    if (h == "birth year" || h == "birth month" || h == "birth day") return part("Birthday", "-");
    return std::nullopt;
}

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

Column classify(const std::string& header)
{
    Column c = classify_header(header);
    c.header = trim(header);
    return c;
}

// --columns: each name as the header a file would give it.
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

// Each cell as UTF-8: Windows-1252 converted, UTF-8 checked.
void decode_row(std::vector<std::string>& row, bool cp1252, bool checkUtf8)
{
    for (std::string& cell : row) {
        const bool ascii = std::all_of(cell.begin(), cell.end(), [](char ch) { return (ch & 0x80) == 0; });
        if (ascii) continue;
        if (cp1252) cell = from_cp1252(cell);
        else if (checkUtf8 && !is_valid_utf8(cell)) throw NotUtf8{};
    }
}

// Google joins several values of one pair with " ::: ".
// The values of a cell that holds several (" ::: " between them), one at a
// time, so that a cell of millions stops at the book's room.
template <typename Each>
void split_multi(const std::string& v, Each&& each)
{
    std::size_t from = 0;
    for (;;) {
        const auto at = v.find(":::", from);
        const std::string part = trim(v.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (!part.empty()) each(part);
        if (at == std::string::npos) break;
        from = at + 3;
    }
}


} // namespace

Reading read_csv(std::string_view text, std::size_t max, const std::vector<std::string>& given, bool cp1252,
                 bool checkUtf8)
{
    CsvRecords records(text, detect_delimiter(text));
    std::vector<std::string> header, row;
    std::size_t rowNo = 0;
    if (given.empty()) {
        if (!records.next(header)) throw ImportError("the CSV has no header row");
        decode_row(header, cp1252, checkUtf8);
        rowNo = 1;
    } else {
        for (const std::string& name : given) {
            const auto& all = column_headers();
            const auto it = std::find_if(all.begin(), all.end(), [&](const auto& nh) { return nh.first == name; });
            if (it == all.end()) throw ImportError("--columns: \"" + name + "\" is not a column name");
            header.push_back(it->second);
        }
    }
    std::vector<Column> columns;
    columns.reserve(header.size());
    for (const auto& h : header) {
        columns.push_back(classify(h));
        if (!given.empty() && h.empty()) columns.back().role = Role::Skip;
    }
    if (std::all_of(columns.begin(), columns.end(), [](const Column& c) { return c.role == Role::None; }))
        throw ImportError("row 1: no column has a known name (Name, First Name, Home Phone, E-mail Address, ...); "
                          "for a CSV without a header row, name its columns with --columns name,home-phone,...");
    Reading out;
    while (records.next(row)) {
        ++rowNo;
        if (out.contacts.size() == max) too_many(max);
        decode_row(row, cp1252, checkUtf8);
        Contact c;
        c.where = "row " + std::to_string(rowNo);
        std::map<std::pair<bool, int>, std::pair<std::string, std::string>> pairs; // (email?, n) -> type, value
        // Grouped details in the order of their first column: label, parts, formatted whole.
        std::vector<std::tuple<std::string, std::string, std::string>> groups;
        std::map<std::string, std::string> groupTypes;
        auto group = [&](const std::string& label) -> std::tuple<std::string, std::string, std::string>& {
            for (auto& g : groups)
                if (std::get<0>(g) == label) return g;
            return groups.emplace_back(label, std::string(), std::string());
        };
        for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
            const Column& col = columns[i];
            // As written, blanks included: the book's own CSV reads back exactly.
            const std::string& v = row[i];
            if (v.empty()) continue;
            switch (col.role) {
            case Role::None:
                if (!trim(v).empty()) left_out(c, "values in columns with no place", col.header);
                break;
            case Role::Skip: break;
            case Role::Detail:
                if (trim(v).empty()) break;
                if (!col.joiner) {
                    add_detail(c, col.label, trim(v));
                } else if (col.formatted) {
                    std::get<2>(group(col.label)) = trim(v);
                } else {
                    std::string& parts = std::get<1>(group(col.label));
                    parts += (parts.empty() ? "" : col.joiner) + trim(v);
                }
                break;
            case Role::DetailType: groupTypes[col.label] = trim(v); break;
            case Role::Name: c.fullName = v; break;
            case Role::Given: c.given = v; break;
            case Role::Middle: c.middle = v; break;
            case Role::Family: c.family = v; break;
            case Role::Display: c.display = v; break;
            case Role::Nickname:
                c.nickname = v;
                add_detail(c, "Nickname", trim(v));
                break;
            case Role::Organisation:
                c.organisation = v;
                add_detail(c, "Organisation", trim(v));
                break;
            case Role::Phone: add_value(c, c.phones, {col.kind, v, col.label}); break;
            case Role::Email: add_value(c, c.emails, {col.kind, v, col.label}); break;
            case Role::Notes:
                hold(c, row[i].size());
                c.notes.push_back(row[i]);
                break;
            case Role::PairType: pairs[{col.emailPair, col.pair}].first = v; break;
            case Role::PairValue: pairs[{col.emailPair, col.pair}].second = std::move(row[i]); break;
            }
        }
        for (const auto& [key, tv] : pairs) {
            const auto& [type, value] = tv;
            const bool isEmail = key.first;
            std::string label = trim(type);
            if (label.rfind("* ", 0) == 0) label = label.substr(2); // Google marks the primary one
            const Kind kind = kind_from_label(label, isEmail);
            const std::string l = (label.empty() ? std::string() : label + " ") + (isEmail ? "e-mail" : "phone");
            split_multi(value, [&](const std::string& v) { add_value(c, isEmail ? c.emails : c.phones, {kind, v, l}); });
        }
        for (const auto& [label, parts, formatted] : groups) {
            std::string name = label;
            // Google's "Address 1" takes its type: "Home address".
            if (name.rfind("address ", 0) == 0) {
                const std::string type = groupTypes.count(label) ? groupTypes[label] : std::string();
                name = type.empty() ? std::string("Address") : type + " address";
            }
            add_detail(c, name, formatted.empty() ? parts : formatted);
        }
        out.contacts.push_back(std::move(c));
    }
    return out;
}


} // namespace zarnu::contacts::detail

namespace zarnu::contacts {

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
