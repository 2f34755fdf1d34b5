// LDIF (RFC 2849) as address books export it: Thunderbird's, and the
// inetOrgPerson records of LDAP directories and their clients.
#include <algorithm>
#include <array>
#include <map>

#include "contacts/detail.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

// The lines of one record, folding undone, comments dropped.
class LdifRecords {
public:
    explicit LdifRecords(std::string_view text) : text_(text) {}

    // The next record's logical lines; false at the end of the file.
    bool next(std::vector<std::string>& lines, std::size_t& firstLine)
    {
        lines.clear();
        held_ = 0;
        bool comment = false;
        while (pos_ < text_.size()) {
            const std::string_view line = physical();
            if (line.empty()) {
                if (!lines.empty()) return true;
                comment = false;
                continue;
            }
            if (held_ == 0) firstLine = lineNo_; // a record may start with lines that continue nothing
            held_ += line.size();
            if (held_ > kMaxRecordBytes)
                throw TooWide{"more than " + std::to_string(kMaxRecordBytes >> 20) + " MiB of text"};
            if (line.front() == ' ') {
                // A folded line continues the one before it, a comment's too.
                if (!comment && !lines.empty()) lines.back().append(line.substr(1));
                continue;
            }
            comment = line.front() == '#';
            if (comment) continue;
            if (lines.empty()) firstLine = lineNo_;
            if (lines.size() == kMaxCellsPerRow) throw TooWide{"more than " + std::to_string(kMaxCellsPerRow) + " lines"};
            lines.emplace_back(line);
        }
        return !lines.empty();
    }

private:
    std::string_view physical()
    {
        const std::size_t end = text_.find_first_of("\r\n", pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        const std::string_view line = text_.substr(pos_, stop - pos_);
        pos_ = stop;
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++lineNo_;
        return line;
    }

    // No person's record comes near this, photos included.
    static constexpr std::size_t kMaxRecordBytes = 4u << 20;
    std::string_view text_;
    std::size_t held_ = 0;
    std::size_t pos_ = 0;
    std::size_t lineNo_ = 0;
};

std::optional<std::string> from_base64(std::string_view in)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char ch : in) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else if (ch == '=' || ch == ' ') continue;
        else return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

struct Attribute {
    std::string name; // lower case, options dropped ("cn;lang-de" is "cn")
    std::string value;
    bool binary = false; // given as base64 and not text
    bool url = false;    // "attr:< file:///..."
};

std::optional<Attribute> parse_line(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Attribute a;
    a.name = lower(line.substr(0, std::min(colon, line.find(';'))));
    std::string_view rest = std::string_view(line).substr(colon + 1);
    if (!rest.empty() && rest.front() == ':') {
        const auto bytes = from_base64(trim(rest.substr(1)));
        if (!bytes) return std::nullopt;
        a.value = *bytes;
        a.binary = !is_valid_utf8(a.value);
        return a;
    }
    if (!rest.empty() && rest.front() == '<') {
        a.url = true;
        return a;
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    a.value = std::string(rest);
    // RFC 2849 values are UTF-8; an exporter that wrote its own code page
    // is read as Windows-1252, as a CSV file is.
    if (!is_valid_utf8(a.value)) a.value = from_cp1252(a.value);
    return a;
}

// Parts of an address, in the order they are written on an envelope.
struct AddressPart {
    const char* attribute;
    const char* label;
    int order;
};
constexpr std::array<AddressPart, 16> kAddressParts = {{
    {"mozillahomestreet", "Home address", 0}, {"mozillahomestreet2", "Home address", 1},
    {"mozillahomelocalityname", "Home address", 2}, {"mozillahomestate", "Home address", 3},
    {"mozillahomepostalcode", "Home address", 4}, {"mozillahomecountryname", "Home address", 5},
    {"street", "Work address", 0}, {"streetaddress", "Work address", 0}, {"mozillaworkstreet2", "Work address", 1},
    {"postofficebox", "Work address", 1}, {"l", "Work address", 2}, {"locality", "Work address", 2},
    {"st", "Work address", 3}, {"postalcode", "Work address", 4}, {"c", "Work address", 5},
    {"co", "Work address", 5},
}};

enum class Place { Skip, Name, Given, Family, Display, Nickname, Organisation, Notes, Phone, Email, Detail };
struct Mapping {
    Place place;
    Kind kind = Kind::Other;
    const char* label = nullptr;
};

const std::map<std::string, Mapping>& mappings()
{
    static const std::map<std::string, Mapping> m = {
        {"dn", {Place::Skip}}, {"objectclass", {Place::Skip}}, {"changetype", {Place::Skip}},
        {"modifytimestamp", {Place::Skip}}, {"createtimestamp", {Place::Skip}}, {"mozillausehtmlmail", {Place::Skip}},
        {"version", {Place::Skip}}, {"uid", {Place::Skip}},
        {"cn", {Place::Name}}, {"commonname", {Place::Name}},
        {"givenname", {Place::Given}}, {"gn", {Place::Given}},
        {"sn", {Place::Family}}, {"surname", {Place::Family}},
        {"displayname", {Place::Display}},
        {"mozillanickname", {Place::Nickname}}, {"xmozillanickname", {Place::Nickname}},
        {"nickname", {Place::Nickname}},
        {"o", {Place::Organisation}}, {"organizationname", {Place::Organisation}}, {"company", {Place::Organisation}},
        {"description", {Place::Notes}}, {"note", {Place::Notes}}, {"notes", {Place::Notes}},
        {"homephone", {Place::Phone, Kind::Home, "Home phone"}},
        {"mobile", {Place::Phone, Kind::Mobile, "Mobile"}}, {"cellphone", {Place::Phone, Kind::Mobile, "Mobile"}},
        {"mobiletelephonenumber", {Place::Phone, Kind::Mobile, "Mobile"}},
        {"telephonenumber", {Place::Phone, Kind::Work, "Telephone"}},
        {"workphone", {Place::Phone, Kind::Work, "Work phone"}},
        {"facsimiletelephonenumber", {Place::Phone, Kind::HomeFax, "Fax"}},
        {"fax", {Place::Phone, Kind::HomeFax, "Fax"}},
        {"pager", {Place::Phone, Kind::Other, "Pager"}}, {"pagerphone", {Place::Phone, Kind::Other, "Pager"}},
        {"othertelephone", {Place::Phone, Kind::Other, "Other phone"}},
        {"mail", {Place::Email, Kind::Home, "E-mail"}},
        {"mozillasecondemail", {Place::Email, Kind::Work, "Second e-mail"}},
        {"xmozillasecondemail", {Place::Email, Kind::Work, "Second e-mail"}},
        {"othermailbox", {Place::Email, Kind::Other, "Other e-mail"}},
        {"title", {Place::Detail, Kind::Other, "Title"}},
        {"ou", {Place::Detail, Kind::Other, "Department"}}, {"department", {Place::Detail, Kind::Other, "Department"}},
        {"mozillahomeurl", {Place::Detail, Kind::Other, "Web page"}},
        {"mozillaworkurl", {Place::Detail, Kind::Other, "Work web page"}},
        {"labeleduri", {Place::Detail, Kind::Other, "Web page"}}, {"url", {Place::Detail, Kind::Other, "Web page"}},
        {"homeurl", {Place::Detail, Kind::Other, "Web page"}}, {"workurl", {Place::Detail, Kind::Other, "Work web page"}},
        {"custom1", {Place::Detail, Kind::Other, "Custom 1"}}, {"custom2", {Place::Detail, Kind::Other, "Custom 2"}},
        {"custom3", {Place::Detail, Kind::Other, "Custom 3"}}, {"custom4", {Place::Detail, Kind::Other, "Custom 4"}},
        {"mozillacustom1", {Place::Detail, Kind::Other, "Custom 1"}},
        {"mozillacustom2", {Place::Detail, Kind::Other, "Custom 2"}},
        {"mozillacustom3", {Place::Detail, Kind::Other, "Custom 3"}},
        {"mozillacustom4", {Place::Detail, Kind::Other, "Custom 4"}},
        {"nsaimid", {Place::Detail, Kind::Other, "IM AIM"}},
    };
    return m;
}

bool is_photo(const std::string& name)
{
    return name == "jpegphoto" || name == "photo" || name == "thumbnailphoto" || name == "usercertificate" ||
           name == "usersmimecertificate";
}

// A record's lines, each with the attribute it holds (none for a line that
// is no attribute), parsed once for every look at the record.
struct Line {
    std::string text;
    std::optional<Attribute> attribute;
};
using Record = std::vector<Line>;

Contact contact_of_record(const Record& lines, std::size_t lineNo, std::size_t recordNo)
{
    Contact c;
    c.where = "record " + std::to_string(recordNo) + " (line " + std::to_string(lineNo) + ")";
    std::map<std::string, std::array<std::string, 6>> addresses;
    std::string birthYear, birthMonth, birthDay;
    for (const Line& one : lines) {
        const std::string& line = one.text;
        const std::optional<Attribute>& a = one.attribute;
        if (!a) {
            left_out(c, "lines that are no attribute", trim(line.substr(0, 40)));
            continue;
        }
        if (a->url || a->binary || is_photo(a->name)) {
            left_out(c, is_photo(a->name) ? "photos and certificates" : "values given as a link or as binary data",
                     a->name);
            continue;
        }
        const std::string v = with_crlf_breaks(a->value);
        if (trim(v).empty()) continue;
        if (a->name == "birthyear") birthYear = trim(v);
        else if (a->name == "birthmonth") birthMonth = trim(v);
        else if (a->name == "birthday") birthDay = trim(v);
        if (a->name == "birthyear" || a->name == "birthmonth" || a->name == "birthday") continue;
        const auto part = std::find_if(kAddressParts.begin(), kAddressParts.end(),
                                       [&](const AddressPart& p) { return a->name == p.attribute; });
        if (part != kAddressParts.end()) {
            std::string& slot = addresses[part->label][static_cast<std::size_t>(part->order)];
            slot += (slot.empty() ? "" : ", ") + trim(v);
            continue;
        }
        const auto it = mappings().find(a->name);
        if (it == mappings().end()) {
            left_out(c, "values in attributes with no place", a->name);
            continue;
        }
        const Mapping& m = it->second;
        switch (m.place) {
        case Place::Skip: break;
        case Place::Name: if (c.fullName.empty()) c.fullName = trim(v); break;
        case Place::Given: if (c.given.empty()) c.given = trim(v); break;
        case Place::Family: if (c.family.empty()) c.family = trim(v); break;
        case Place::Display: if (c.display.empty()) c.display = trim(v); break;
        case Place::Nickname:
            c.nickname = trim(v);
            add_detail(c, "Nickname", trim(v));
            break;
        case Place::Organisation:
            c.organisation = trim(v);
            add_detail(c, "Organisation", trim(v));
            break;
        case Place::Notes:
            hold(c, v.size());
            c.notes.push_back(v);
            break;
        case Place::Phone: add_value(c, c.phones, {m.kind, trim(v), m.label}); break;
        case Place::Email: add_value(c, c.emails, {m.kind, trim(v), m.label}); break;
        case Place::Detail: add_detail(c, m.label, trim(v)); break;
        }
    }
    for (const auto& [label, parts] : addresses) {
        std::string text;
        for (const std::string& p : parts)
            if (!p.empty()) text += (text.empty() ? "" : ", ") + p;
        add_detail(c, label, text);
    }
    if (!birthYear.empty() || !birthMonth.empty() || !birthDay.empty()) {
        std::string date = birthYear;
        for (const std::string* p : {&birthMonth, &birthDay})
            if (!p->empty()) date += (date.empty() ? "" : "-") + *p;
        add_detail(c, "Birthday", date);
    }
    return c;
}

// A record that changes a directory rather than describes a person.
bool is_change_record(const Record& lines)
{
    for (const auto& [line, a] : lines) {
        if (a && a->name == "changetype") return lower(trim(a->value)) != "add";
    }
    return false;
}

// Entries of a directory that are no people: groups (Thunderbird's mailing
// lists) and the folders above them.
bool is_group_record(const Record& lines)
{
    bool person = false, group = false;
    for (const auto& [line, a] : lines) {
        if (!a || a->name != "objectclass") continue;
        const std::string v = lower(trim(a->value));
        if (v == "person" || v == "inetorgperson" || v == "organizationalperson" || v == "mozillaabpersonalpha")
            person = true;
        if (v == "groupofnames" || v == "groupofuniquenames" || v == "organizationalunit" || v == "organization" ||
            v == "domain" || v == "dcobject")
            group = true;
    }
    return group && !person;
}

} // namespace

bool looks_like_ldif(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
        if (starts_with_ci(line, "version:")) continue;
        return starts_with_ci(line, "dn:");
    }
    return false;
}

Reading read_ldif(std::string_view text, std::size_t max, const ContactSink* sink)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reading out;
    LdifRecords records(text);
    std::vector<std::string> lines;
    std::size_t lineNo = 0, recordNo = 0, read = 0, changes = 0, groups = 0;
    try {
        while (records.next(lines, lineNo)) {
            // "version: 1" stands alone before the first record.
            if (recordNo == 0 && lines.size() == 1 && starts_with_ci(lines[0], "version:")) continue;
            if (recordNo == 0 && !lines.empty() && starts_with_ci(lines[0], "version:")) lines.erase(lines.begin());
            ++recordNo;
            Record record;
            record.reserve(lines.size());
            for (std::string& line : lines) {
                auto attribute = parse_line(line);
                record.push_back({std::move(line), std::move(attribute)});
            }
            if (is_change_record(record)) {
                ++changes;
                continue;
            }
            if (is_group_record(record)) {
                ++groups;
                continue;
            }
            if (read++ == max) too_many(max);
            Contact c = contact_of_record(record, lineNo, recordNo);
            if (sink) (*sink)(std::move(c));
            else out.contacts.push_back(std::move(c));
        }
    } catch (const TooWide& wide) {
        throw ImportError("record " + std::to_string(recordNo + 1) + " (line " + std::to_string(lineNo) +
                          "): it has " + wide.what + ", more than any address book writes; nothing was written");
    }
    if (recordNo == 0) throw ImportError("no LDIF record was found (no dn: line)");
    if (changes)
        out.notices.push_back(std::to_string(changes) +
                              " record(s) that change a directory (changetype modify, delete or moddn) skipped");
    if (groups) out.notices.push_back(std::to_string(groups) + " group or mailing list record(s) skipped");
    return out;
}

} // namespace zarnu::contacts::detail
