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
    // Lines end at LF (CR LF, CR CR LF alike); a CR inside a line is part
    // of its value. Only a file whose start holds CRs and no LF at all
    // (an old Mac's) has its lines end at CR.
    explicit LdifRecords(std::string_view text) : text_(text)
    {
        // The sample is the first 64 KiB at most, and substr takes a shorter text whole. The
        // choice is made once, here, and holds for every line of the file.
        const std::string_view start = text.substr(0, std::size_t{64} << 10);
        crLines_ = start.find('\n') == std::string_view::npos && start.find('\r') != std::string_view::npos;
    }

    // The next record's logical lines; false at the end of the file.
    bool next(std::vector<std::string>& lines, std::size_t& firstLine)
    {
        // All state of one record is reset here, while pos_ and lineNo_ carry on, so each call
        // resumes just behind the blank line that ended the record before.
        lines.clear();
        held_ = 0;
        lastCut_ = false;
        bool comment = false;
        while (pos_ < text_.size()) {
            bool ended = true;
            const std::string_view line = physical(ended);
            if (line.empty()) {
                // A blank line ends a record only once a line has been kept, so runs of blank
                // lines, or comments standing alone between them, never give an empty record.
                if (!lines.empty()) return true;
                comment = false;
                continue;
            }
            // Set this early so that a TooWide thrown before any line is kept still names a line
            // of this record; the first kept line sets it again below.
            if (held_ == 0) firstLine = lineNo_; // a record may start with lines that continue nothing
            // Comments and folded parts count too, and the check comes before anything is
            // appended, so a record's kept text cannot grow past the limit.
            held_ += line.size();
            if (held_ > kMaxRecordBytes)
                throw TooWide{"more than " + std::to_string(kMaxRecordBytes >> 20) + " MiB of text"};
            if (line.front() == ' ') {
                // A folded line continues the one before it, a comment's too.
                if (!comment && !lines.empty()) {
                    // Just the one folding space goes: "cn: Ann S" followed by " mith" gives "cn:
                    // Ann Smith". A second space would belong to the value.
                    lines.back().append(line.substr(1));
                    // Set again for each part kept, so the flag speaks of the last physical piece
                    // of the last logical line, not of its first.
                    lastCut_ = !ended;
                }
                continue;
            }
            // Remembered for the next turn, where a folded line has to know whether it continues a
            // comment. A comment leaves lastCut_ alone, so one that ends the file without a line
            // end costs the record nothing.
            comment = line.front() == '#';
            if (comment) continue;
            if (lines.empty()) firstLine = lineNo_;
            if (lines.size() == kMaxCellsPerRow) throw TooWide{"more than " + std::to_string(kMaxCellsPerRow) + " lines"};
            lines.emplace_back(line);
            lastCut_ = !ended;
        }
        // The last record needs no blank line behind it; the end of the text closes it.
        return !lines.empty();
    }

    // Whether the record just read ends in a line the end of the file cut:
    // the file's last line, with no line end after it.
    bool lastLineCut() const { return lastCut_; }

private:
    // Takes one line as the file has it, moves pos_ behind its end and strips the CRs at its tail.
    // A line of nothing but CRs thus comes back empty and ends a record like any blank one.
    std::string_view physical(bool& ended)
    {
        const std::size_t end = text_.find_first_of(crLines_ ? "\r\n" : "\n", pos_);
        ended = end != std::string_view::npos;
        const std::size_t stop = ended ? end : text_.size();
        std::string_view line = text_.substr(pos_, stop - pos_);
        pos_ = ended ? stop + 1 : stop;
        // With lines ending at CR, a CR LF further on is still one line end. Without this step the
        // LF would give an empty line and split the record there.
        if (ended && text_[stop] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        // A CR at the very end ends the line as well as an LF would.
        if (!ended && !line.empty() && line.back() == '\r') ended = true;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++lineNo_;
        return line;
    }

    // No person's record comes near this, photos included.
    static constexpr std::size_t kMaxRecordBytes = 4u << 20;
    // A view, not a copy: the text given to the constructor must outlive this object.
    std::string_view text_;
    bool crLines_ = false;
    std::size_t held_ = 0;
    std::size_t pos_ = 0;
    // Counts physical lines, folded, blank and comment lines included, so it is the number an
    // editor shows; the first line read is 1.
    std::size_t lineNo_ = 0;
    bool lastCut_ = false;
};

// Strict base64 (RFC 4648), blanks aside: nothing for a value with
// another character, data after its padding, or a cut last group.
std::optional<std::string> from_base64(std::string_view in)
{
    std::string out;
    // Holds the sextets as they come, of which the low `count` bits are still to be written. Older
    // bits stay above them until they are shifted out, and the 0xFF mask below keeps them from the
    // output.
    unsigned bits = 0;
    int count = 0;
    std::size_t chars = 0, padding = 0;
    for (char ch : in) {
        int v;
        if (ch == ' ') continue;
        if (ch == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else return std::nullopt;
        ++chars;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        // At most one byte is ready per character, as count never passes 12. "QW5u" is 16, 22, 57,
        // 46: after the second, 16 * 64 + 22 = 1046, and 1046 >> 4 is 65, "A", with 4 bits left
        // over; the rest gives "nn".
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // One character over a multiple of four holds 6 bits, too few for a byte. Padding may be
    // missing, but where it is given it must fill the group: "QW4=" (3 + 1) passes, "QW4==" (3 +
    // 2) does not. Empty input passes and gives an empty string.
    if (chars % 4 == 1 || padding > 2 || (padding > 0 && (chars + padding) % 4 != 0)) return std::nullopt;
    return out;
}

struct Attribute {
    std::string name; // lower case, options dropped ("cn;lang-de" is "cn")
    std::string value; // as the file holds it: 8-bit text not yet read in its code page
    bool binary = false; // given as base64 and not text
    bool url = false;    // "attr:< file:///..."
    bool badBase64 = false; // given as base64 that is none
};

// Splits at the first colon and lets the character after it tell the form: "::" base64, ":<" a
// link, anything else plain text. Nothing comes back for a line with no colon or with no name
// before it.
std::optional<Attribute> parse_line(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Attribute a;
    // The name ends at whichever comes first. In "cn;lang-de: Ann" that is the semicolon at 2, in
    // "note: a;b" the colon at 4, so a semicolon inside the value does no harm; find's npos is
    // larger than any colon's place.
    a.name = lower(line.substr(0, std::min(colon, line.find(';'))));
    std::string_view rest = std::string_view(line).substr(colon + 1);
    if (!rest.empty() && rest.front() == ':') {
        const auto bytes = from_base64(trim(rest.substr(1)));
        if (!bytes) {
            // The name is already set and the value stays empty, so the caller can say which
            // attribute was damaged.
            a.badBase64 = true;
            return a;
        }
        a.value = *bytes;
        // Decoded bytes that are not UTF-8 count as binary, so they are left out by
        // contact_of_record and never reach EightBitText.
        a.binary = !is_valid_utf8(a.value);
        return a;
    }
    if (!rest.empty() && rest.front() == '<') {
        a.url = true;
        return a;
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Spaces after the colon are gone, so "cn:Ann" and "cn: Ann" are alike; spaces at the end are
    // still here, and the users of the value trim where they need to.
    a.value = std::string(rest);
    return a;
}

// RFC 2849's values are UTF-8; an exporter that wrote its own code page
// has its 8-bit text read in the one --encoding names, else the one the
// file's text plainly is, else Windows-1252, as a vCard's is; each counted
// for the summary.
class EightBitText {
public:
    EightBitText(std::string_view file, const std::string& told) : file_(file), told_(lower(trim(told))) {}

    // Gives the value back as UTF-8 where it can. The code page is settled at the first value that
    // needs one and then kept, so all such values of a file are read with the same choice.
    std::string operator()(std::string value)
    {
        // Valid UTF-8 passes before anything is counted or chosen. When the user names UTF-8,
        // bytes that are not valid pass unchanged too, and the summary has no line about them.
        if (is_valid_utf8(value) || told_ == "utf-8" || told_ == "utf8") return value;
        if (!taken_) {
            if (!told_.empty()) taken_ = TextCharset{told_, "as --encoding says"};
            else if (auto fromText = told_by_text(file_.substr(0, kCodePageSample))) taken_ = std::move(*fromText);
            else taken_ = book_code_page();
        }
        ++converted_;
        // A code page that cannot be decoded, or does not fit this value, falls back to
        // Windows-1252 for this value alone; taken_ stays as it was.
        if (auto text = decode_charset(value, taken_->name)) return std::move(*text);
        return from_cp1252(value);
    }

    // The summary's line, when any value was not UTF-8.
    std::optional<std::string> said() const
    {
        // taken_ is set only when a value was converted, so an empty one means there is nothing to
        // tell.
        if (!taken_) return std::nullopt;
        return "8-bit text that is not UTF-8 (as LDIF's values must be) read as " + taken_->said() + " (" +
               std::to_string(converted_) + " value(s))";
    }

private:
    std::string_view file_;
    std::string told_;
    std::optional<TextCharset> taken_;
    std::size_t converted_ = 0;
};

// Parts of an address, in the order they are written on an envelope.
struct AddressPart {
    // Written in lower case, as parse_line makes the names it is compared with.
    const char* attribute;
    const char* label;
    int order;
};
// The order indexes an array of six strings in contact_of_record, so it must stay within 0 to 5.
// Attributes with the same label and order share one slot, and the label itself is the key that
// gathers one address, so its text must be the same in every row.
constexpr std::array<AddressPart, 16> kAddressParts = {{
    {"mozillahomestreet", "Home address", 0}, {"mozillahomestreet2", "Home address", 1},
    {"mozillahomelocalityname", "Home address", 2}, {"mozillahomestate", "Home address", 3},
    {"mozillahomepostalcode", "Home address", 4}, {"mozillahomecountryname", "Home address", 5},
    {"street", "Work address", 0}, {"streetaddress", "Work address", 0}, {"mozillaworkstreet2", "Work address", 1},
    {"postofficebox", "Work address", 1}, {"l", "Work address", 2}, {"locality", "Work address", 2},
    {"st", "Work address", 3}, {"postalcode", "Work address", 4}, {"c", "Work address", 5},
    {"co", "Work address", 5},
}};

// Skip is for attributes known to say nothing about a person, which are dropped without a word. An
// attribute missing from the table altogether is reported as having no place.
enum class Place { Skip, Name, Given, Family, Display, Nickname, Organisation, Notes, Phone, Email, Detail };
struct Mapping {
    Place place;
    Kind kind = Kind::Other;
    // Null for places that need no label; a row for Phone, Email or Detail has to give one, as
    // contact_of_record passes it on.
    const char* label = nullptr;
};

// Built at the first call and shared after that. Keys are lower case. Address parts and birth
// dates are not listed, since contact_of_record takes them before it uses this table to place a
// value.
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
    // Told by name alone, so such a value is left out even when it is written as plain text.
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

// "record 2 (line 5) (Ann Smith)", as the layout names a contact.
std::string named(const Contact& c)
{
    // The name is read at the moment of the call, so this is of use only after the record's lines
    // have been gone through.
    const std::string& name = !c.fullName.empty() ? c.fullName : c.display;
    return c.where + (name.empty() ? "" : " (" + name + ")");
}

// `out`: what is wrong with a value, named by the record.
Contact contact_of_record(const Record& lines, std::size_t lineNo, std::size_t recordNo, EightBitText& text,
                          Reading& out)
{
    // Goes through the lines once, placing what stands alone at once and gathering what comes in
    // several attributes (addresses, the birthday) or needs the contact's name (the base64
    // notices) until the loop is done.
    Contact c;
    c.where = "record " + std::to_string(recordNo) + " (line " + std::to_string(lineNo) + ")";
    // Keyed by label, so a record that holds both addresses lists the home address before the work
    // address, whatever order its lines have.
    std::map<std::string, std::array<std::string, 6>> addresses;
    std::string birthYear, birthMonth, birthDay;
    std::vector<std::string> badBase64;
    for (const Line& one : lines) {
        const std::string& line = one.text;
        const std::optional<Attribute>& a = one.attribute;
        if (!a) {
            left_out(c, "lines that are no attribute", trim(line.substr(0, 40)));
            continue;
        }
        if (a->badBase64) {
            badBase64.push_back(a->name);
            continue;
        }
        // Comes before the text is decoded, so bytes of pictures or certificates neither settle
        // the file's code page nor count as converted values.
        if (a->url || a->binary || is_photo(a->name)) {
            left_out(c, is_photo(a->name) ? "photos and certificates" : "values given as a link or as binary data",
                     a->name);
            continue;
        }
        const auto mapped = mappings().find(a->name);
        // Skipped attributes leave before decoding as well; a dn in 8-bit text would otherwise add
        // to the summary's count though nothing of it is kept.
        if (mapped != mappings().end() && mapped->second.place == Place::Skip) continue;
        const std::string v = with_crlf_breaks(text(a->value));
        // A blank value counts as absent, so an empty cn line does not keep a later, filled one
        // from giving the name.
        if (trim(v).empty()) continue;
        if (a->name == "birthyear") birthYear = trim(v);
        else if (a->name == "birthmonth") birthMonth = trim(v);
        else if (a->name == "birthday") birthDay = trim(v);
        if (a->name == "birthyear" || a->name == "birthmonth" || a->name == "birthday") continue;
        const auto part = std::find_if(kAddressParts.begin(), kAddressParts.end(),
                                       [&](const AddressPart& p) { return a->name == p.attribute; });
        if (part != kAddressParts.end()) {
            std::string& slot = addresses[part->label][static_cast<std::size_t>(part->order)];
            // Values that share a slot are joined, not replaced: "postofficebox: Box 7" and
            // "mozillaworkstreet2: Floor 2" in that order make "Box 7, Floor 2".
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
        // An LDAP entry may repeat cn, sn and givenName; the first value that is not blank wins,
        // for these three and for the display name.
        case Place::Name: if (c.fullName.empty()) c.fullName = trim(v); break;
        case Place::Given: if (c.given.empty()) c.given = trim(v); break;
        case Place::Family: if (c.family.empty()) c.family = trim(v); break;
        case Place::Display: if (c.display.empty()) c.display = trim(v); break;
        case Place::Nickname:
            // With several nicknames the field holds the last one, while each is passed on as a
            // detail. Organisation works the same way.
            c.nickname = trim(v);
            add_detail(c, "Nickname", trim(v));
            break;
        case Place::Organisation:
            c.organisation = trim(v);
            add_detail(c, "Organisation", trim(v));
            break;
        case Place::Notes:
            hold(c, v.size());
            // Notes keep their own spaces and line breaks; the other places get the trimmed value.
            c.notes.push_back(v);
            break;
        case Place::Phone: add_value(c, c.phones, {m.kind, trim(v), m.label}); break;
        case Place::Email: add_value(c, c.emails, {m.kind, trim(v), m.label}); break;
        case Place::Detail: add_detail(c, m.label, trim(v)); break;
        }
    }
    // Slots are joined in envelope order with the empty ones passed over: "1 High St" in 0,
    // "Leeds" in 2 and "LS1" in 4 give "1 High St, Leeds, LS1".
    for (const auto& [label, parts] : addresses) {
        std::string text;
        for (const std::string& p : parts)
            if (!p.empty()) text += (text.empty() ? "" : ", ") + p;
        add_detail(c, label, text);
    }
    if (!birthYear.empty() || !birthMonth.empty() || !birthDay.empty()) {
        // The parts are joined as written, without filling up with zeros or checking ranges: 1970,
        // 3 and 5 give "1970-3-5", and without a year "3-5".
        std::string date = birthYear;
        for (const std::string* p : {&birthMonth, &birthDay})
            if (!p->empty()) date += (date.empty() ? "" : "-") + *p;
        add_detail(c, "Birthday", date);
    }
    // Reported only now because named() needs the name, which may stand on a line after the
    // damaged one.
    for (const std::string& name : badBase64)
        keep_notice(out.notices, out.noticesLeftOut,
                    named(c) + ": its " + name + " value (after \"::\") is not base64, perhaps damaged; left out");
    return c;
}

// A record that changes a directory rather than describes a person.
bool is_change_record(const Record& lines)
{
    for (const auto& [line, a] : lines) {
        // The first changetype line decides. "add" carries a whole entry and is read like a plain
        // record; any other value, an empty one too, makes it a change.
        if (a && a->name == "changetype") return lower(trim(a->value)) != "add";
    }
    return false;
}

// Entries of a directory that are no people: groups (Thunderbird's mailing
// lists), and organisations with the units and domains above the people.
enum class RecordKind { Person, Group, Organisation };
RecordKind kind_of_record(const Record& lines)
{
    // An entry lists several object classes in no fixed order, so all are looked at before one
    // kind is chosen.
    bool person = false, group = false, organisation = false;
    for (const auto& [line, a] : lines) {
        if (!a || a->name != "objectclass") continue;
        const std::string v = lower(trim(a->value));
        if (v == "person" || v == "inetorgperson" || v == "organizationalperson" || v == "mozillaabpersonalpha")
            person = true;
        if (v == "groupofnames" || v == "groupofuniquenames") group = true;
        if (v == "organizationalunit" || v == "organization" || v == "domain" || v == "dcobject") organisation = true;
    }
    // A person's class outweighs the others, then a group's. A record with none of these classes,
    // or with no objectclass at all, is taken as a person, so that simple exports are not lost.
    if (person) return RecordKind::Person;
    if (group) return RecordKind::Group;
    return organisation ? RecordKind::Organisation : RecordKind::Person;
}

// "3 organisation records", "1 group".
std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// The first line that is not blank, a comment or a version line decides: it must begin with "dn:".
// The scan ends at that line, however long the text is.
bool looks_like_ldif(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Without a further line end, find_first_of gives npos and min turns that into the text's
        // size. In CR LF the LF leaves an empty line, which the next test skips.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
        if (starts_with_ci(line, "version:")) continue;
        return starts_with_ci(line, "dn:");
    }
    return false;
}

// With a sink, each contact is handed over as soon as it is read and out.contacts stays empty;
// without one they gather there. An ImportError can still come after the sink has had contacts,
// from a later record that is too large, for one.
Reading read_ldif(std::string_view text, std::size_t max, const ContactSink* sink, const std::string& charset)
{
    // A byte order mark left in place would become part of the first line, and neither "version:"
    // nor "dn:" would be recognised there.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reading out;
    LdifRecords records(text);
    EightBitText eightBit(text, charset);
    std::vector<std::string> lines;
    // recordNo counts every record, skipped ones too, so messages give its place in the file; read
    // counts people only, and it alone is held against max.
    std::size_t lineNo = 0, recordNo = 0, read = 0, changes = 0, groups = 0, organisations = 0, cut = 0;
    try {
        while (records.next(lines, lineNo)) {
            // "version: 1" stands alone before the first record.
            if (recordNo == 0 && lines.size() == 1 && starts_with_ci(lines[0], "version:")) continue;
            // Some files put the version line straight above the first dn, in the same block. It
            // goes before the lines are parsed, or it could pass for the record's only other line
            // when the rest is cut.
            if (recordNo == 0 && !lines.empty() && starts_with_ci(lines[0], "version:")) lines.erase(lines.begin());
            ++recordNo;
            // The file's last line, cut by its end (no line end after it),
            // is left out, never stored shortened; as a vCard's is.
            std::string cutLine;
            if (records.lastLineCut()) {
                // Only the attribute's name is quoted, 40 bytes at most: "telephoneNumber: 0113 4"
                // is reported as "telephoneNumber". The whole logical line is dropped, folded
                // parts included.
                cutLine = lines.back().substr(0, std::min(lines.back().find(':'), std::size_t{40}));
                lines.pop_back();
                if (lines.empty()) {
                    ++cut;
                    out.notices.push_back("record " + std::to_string(recordNo) + " (line " + std::to_string(lineNo) +
                                          "): the end of the file cut its first line (" + cutLine +
                                          ") short; the record was left out");
                    continue;
                }
            }
            Record record;
            record.reserve(lines.size());
            for (std::string& line : lines) {
                auto attribute = parse_line(line);
                // The line is moved only after parse_line has read it. The strings left in `lines`
                // are spent, and next() clears them.
                record.push_back({std::move(line), std::move(attribute)});
            }
            // Asked before the kind, because a change often lists no object class and would
            // otherwise be taken for a person.
            if (is_change_record(record)) {
                ++changes;
                continue;
            }
            switch (kind_of_record(record)) {
            case RecordKind::Group: ++groups; continue;
            case RecordKind::Organisation: ++organisations; continue;
            case RecordKind::Person: break;
            }
            // The old value is compared, so with max 2 the first two people pass at 0 and 1 and
            // the third stops at 2.
            if (read++ == max) too_many(max);
            Contact c = contact_of_record(record, lineNo, recordNo, eightBit, out);
            if (!cutLine.empty())
                out.notices.push_back(named(c) + ": its last line (" + cutLine +
                                      ") was cut short by the end of the file and left out");
            // The contact is moved away here, so anything that needs its name, like the notice
            // above, has to come first.
            if (sink) (*sink)(std::move(c));
            else out.contacts.push_back(std::move(c));
        }
    } catch (const TooWide& wide) {
        // next() throws before recordNo is raised for the record it was reading, hence the 1
        // added.
        throw ImportError("record " + std::to_string(recordNo + 1) + " (line " + std::to_string(lineNo) +
                          "): it has " + wide.what + ", more than any address book writes; nothing was written");
    }
    // Reached with an empty text, or one of comments and a version line alone.
    if (recordNo == 0) throw ImportError("no LDIF record was found (no dn: line)");
    if (read == 0) {
        // Nothing to write: no book is made of it.
        std::vector<std::string> held;
        // Every record counted in recordNo but not in read was added to one of these four counts,
        // so the list has at least one entry.
        if (changes) held.push_back(counted(changes, "record that changes a directory", "records that change a directory"));
        if (organisations) held.push_back(counted(organisations, "organisation record", "organisation records"));
        if (groups) held.push_back(counted(groups, "group", "groups"));
        if (cut) held.push_back(counted(cut, "record cut short", "records cut short"));
        // Commas between, "and" before the last: three entries read "a, b and c", two "a and b".
        std::string list;
        for (std::size_t i = 0; i < held.size(); ++i)
            list += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + held[i];
        throw ImportError("the LDIF holds " + list + ", no contacts; nothing was written");
    }
    // From here at least one person was read, and what was skipped is only a notice. Cut records
    // are not summed up, as each has its own notice already.
    if (changes)
        out.notices.push_back(std::to_string(changes) +
                              " record(s) that change a directory (changetype modify, delete or moddn) skipped");
    if (groups) out.notices.push_back(std::to_string(groups) + " group or mailing list record(s) skipped");
    if (organisations)
        out.notices.push_back(std::to_string(organisations) +
                              " organisation record(s) skipped (organisations, their units and domains: no people)");
    // Asked last, when every value has been through eightBit and the count is final.
    if (auto said = eightBit.said()) out.notices.push_back(std::move(*said));
    return out;
}

} // namespace zarnu::contacts::detail
