/*
 * Converts phone book entries to JSON, CSV and vCard text, and reads CSV and vCard back into an
 * EntryTable. An entry is a fixed row of fields, and the column names, the JSON keys and the Field
 * enum all follow its order. Empty fields other than the name are stored as kNoneEntered: the
 * readers put that mark in through finish, the CSV and vCard writers take it out, and JSON shows
 * it as stored. Both readers take one record at a time and throw FormatError on bad input or when
 * the caller's limit is passed.
 */
#include "tools/contacts.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zarnu::contacts {

// The position in this list is the field index, so it must keep the order of kJsonKeys and Field.
// from_csv matches headings against these same names.
const std::vector<std::string> kCsvColumns = {"Name", "Home Phone", "Mobile Phone", "Work Phone", "Other",
                                              "Home Fax", "Work Fax", "Home E-Mail", "Work E-Mail", "Notes"};

namespace {

const std::array<const char*, kEntryFields> kJsonKeys = {
    "name", "home_phone", "mobile_phone", "work_phone", "other", "home_fax", "work_fax", "home_email",
    "work_email", "notes"};

// Used directly as an index into Entry::fields. The order carries meaning too: put takes
// everything before HomeEmail for a phone field.
enum Field { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };

std::string lower(std::string s)
{
    // The parameter is unsigned char because tolower is undefined for the negative values a plain
    // char can give for bytes of 0x80 and above.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    // Spaces and tabs go, line breaks stay. Text of nothing but blanks has no first character to
    // keep and gives an empty string.
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool is_set(const std::string& field) { return !field.empty() && field != kNoneEntered; }

nlohmann::ordered_json entry_json(const std::vector<std::string>& fields)
{
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    // A list shorter than kEntryFields gives null for the missing fields, so each object has the
    // full set of keys.
    for (std::size_t k = 0; k < kEntryFields; ++k)
        e[kJsonKeys[k]] = k < fields.size() ? nlohmann::ordered_json(fields[k]) : nlohmann::ordered_json(nullptr);
    return e;
}

std::string dump(const nlohmann::ordered_json& j)
{
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string csv_field(const std::string& f)
{
    const std::string v = f == kNoneEntered ? std::string() : f;
    // Quotes are added where a comma, a quote or a line break calls for them. Ann "Bo" becomes
    // "Ann ""Bo""".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void finish(Entry& e)
{
    // Starts at 1: the name is field 0 and stays empty when it is missing.
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (e.fields[k].empty()) e.fields[k] = kNoneEntered;
}

} // namespace

std::string to_json(const BookHeader& h, const EntryTable& entries)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = h.BookName;
    j["user"] = h.UserName;
    j["date_created"] = h.DateCreated;
    j["time_created"] = h.TimeCreated;
    // Says whether there is a password; the password itself is not put into the output.
    j["has_password"] = !h.Password.empty();
    j["entries"] = nlohmann::ordered_json::array();
    for (const Entry& e : entries) j["entries"].push_back(entry_json({e.fields.begin(), e.fields.end()}));
    return dump(j);
}

std::string entry_to_json(const std::vector<std::string>& fields)
{
    return dump(entry_json(fields));
}

std::string to_csv(const EntryTable& entries)
{
    std::string out;
    for (std::size_t k = 0; k < kCsvColumns.size(); ++k) out += (k ? "," : "") + kCsvColumns[k];
    out += "\r\n";
    for (const Entry& e : entries) {
        // An entry with nothing in it comes out as nine commas. CsvReader does not take that for a
        // blank line, so the entry survives being read back.
        for (std::size_t k = 0; k < kEntryFields; ++k) out += (k ? "," : "") + csv_field(e.fields[k]);
        out += "\r\n";
    }
    return out;
}

// CR, LF and CR LF each become a single \n escape, so the result has no raw line break that could
// end the property early.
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
    while (line.size() - pos > limit) {
        // cut is the first byte of the next line; while it is a continuation byte the cut moves
        // back. With a two-byte character at offsets 74 and 75, the cut goes from 75 to 74 and the
        // character moves down whole.
        std::size_t cut = pos + limit;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        // Nothing but continuation bytes (not UTF-8 at all): cut at the
        // limit, so that every line still moves on.
        if (cut == pos) cut = pos + limit;
        out += line.substr(pos, cut - pos) + "\r\n ";
        pos = cut;
        // A line of 200 ASCII characters is cut at 75 and at 149, and the last 51 follow. With the
        // leading space, the lines are 75, 75 and 52 long.
        limit = 74; // the leading space counts
    }
    return out + line.substr(pos) + "\r\n";
}

std::string to_vcard(const EntryTable& entries)
{
    // The types are chosen so that from_vcard finds the same field again: Other has just VOICE,
    // which matches none of its tests and so falls to Other.
    static const std::array<std::pair<Field, const char*>, 8> kProps = {{
        {HomePhone, "TEL;TYPE=HOME,VOICE"}, {Mobile, "TEL;TYPE=CELL"}, {WorkPhone, "TEL;TYPE=WORK,VOICE"},
        {Other, "TEL;TYPE=VOICE"}, {HomeFax, "TEL;TYPE=HOME,FAX"}, {WorkFax, "TEL;TYPE=WORK,FAX"},
        {HomeEmail, "EMAIL;TYPE=INTERNET,HOME"}, {WorkEmail, "EMAIL;TYPE=INTERNET,WORK"},
    }};
    std::string out;
    for (const Entry& e : entries) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        const std::string& name = e.fields[Name];
        // Written even for an empty name, unlike the properties below, which are left out when not
        // set.
        out += vcard_fold("FN:" + vcard_escape(name));
        // N: family name last word, the rest given names.
        const std::string trimmed = trim(name);
        // Ann Marie Lee gives N:Lee;Ann Marie;;; and a single word counts as the family name. The
        // separators are added after escaping, so a semicolon in the name can't be mistaken for
        // one.
        const auto space = trimmed.find_last_of(' ');
        const std::string family = space == std::string::npos ? trimmed : trimmed.substr(space + 1);
        const std::string given = space == std::string::npos ? std::string() : trim(trimmed.substr(0, space));
        out += vcard_fold("N:" + vcard_escape(family) + ";" + vcard_escape(given) + ";;;");
        for (const auto& [field, prop] : kProps)
            if (is_set(e.fields[field])) out += vcard_fold(std::string(prop) + ":" + vcard_escape(e.fields[field]));
        if (is_set(e.fields[Notes])) out += vcard_fold("NOTE:" + vcard_escape(e.fields[Notes]));
        out += "END:VCARD\r\n";
    }
    return out;
}

namespace {

// RFC 4180 records, one at a time, so that a huge file is never held as
// rows; quoted fields may hold commas, quotes and line breaks.
class CsvReader {
public:
    // A byte order mark is skipped, as it would otherwise stick to the first heading and keep it
    // from matching. The reader holds a view, so the text must outlive it.
    explicit CsvReader(std::string_view text) : text_(text)
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    }

    // Fills row with the next record and returns false at the end of the text. The position is
    // kept between calls, and any notes whether the line held anything, even just a comma or an
    // empty pair of quotes.
    bool next(std::vector<std::string>& row)
    {
        row.clear();
        std::string field;
        bool quoted = false, any = false;
        for (; i_ < text_.size(); ++i_) {
            const char c = text_[i_];
            if (quoted) {
                if (c == '"') {
                    // Two quotes inside a quoted field stand for one; a single quote closes the
                    // field.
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
            // A quote opens a quoted field just at its start; after other text, as in 5", it is an
            // ordinary character.
            if (c == '"' && field.empty()) {
                quoted = true;
                any = true;
            } else if (c == ',') {
                row.push_back(std::move(field));
                // A moved-from string has no specified content, so it is cleared before the next
                // field.
                field.clear();
                any = true;
            } else if (c == '\r' || c == '\n') {
                // CR LF counts as one line end. i_ now stands on the LF, and the next step passes
                // it.
                if (c == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n') ++i_;
                row.push_back(std::move(field));
                field.clear();
                // A line with nothing on it gives one empty field with any still false, and is
                // skipped. A line of just "" has set any and counts as a row.
                if (any || row.size() > 1 || !row[0].empty()) {
                    ++i_; // past the line end, for the next row
                    return true;
                }
                row.clear(); // a blank line
                any = false;
            } else {
                field += c;
                any = true;
            }
        }
        if (quoted) throw FormatError("the CSV ends inside a quoted field");
        // The last row may lack a line end. For "a," the row already holds a, and the empty field
        // after the comma is still added.
        if (any || !field.empty() || !row.empty()) {
            row.push_back(std::move(field));
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t i_ = 0;
};

[[noreturn]] void too_many(std::size_t max)
{
    throw FormatError("more contacts than one phone book can hold (at most " + std::to_string(max) + ")");
}

} // namespace

EntryTable from_csv(const std::string& text, std::size_t max_entries)
{
    CsvReader reader(text);
    std::vector<std::string> header, row;
    if (!reader.next(header)) throw FormatError("the CSV has no header row");
    // For each field, the column it is read from. Columns may come in any order, unknown headings
    // are ignored, and of two equal headings the first is used.
    std::array<std::optional<std::size_t>, kEntryFields> column;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string h = lower(trim(header[c]));
        for (std::size_t k = 0; k < kEntryFields; ++k)
            if (h == lower(kCsvColumns[k]) && !column[k]) column[k] = c;
    }
    if (std::none_of(column.begin(), column.end(), [](const auto& c) { return c.has_value(); }))
        throw FormatError("row 1: no column has a known name (Name, Home Phone, ...)");
    EntryTable entries;
    while (reader.next(row)) {
        // Tested once a further row has been read, so a file with exactly max_entries rows passes.
        if (entries.size() == max_entries) too_many(max_entries);
        Entry e;
        // A row shorter than the header leaves its last fields empty, and finish marks them.
        for (std::size_t k = 0; k < kEntryFields; ++k)
            if (column[k] && *column[k] < row.size()) e.fields[k] = row[*column[k]];
        finish(e);
        entries.push_back(std::move(e));
    }
    return entries;
}

namespace {

struct Property {
    std::string name;                // upper case, without group
    std::vector<std::string> types;  // lower case
    std::string value;               // raw
};

// Takes one value after splitting. \n and \N become a line break, any other escaped character
// stands for itself, and a lone backslash at the end is kept.
std::string vcard_unescape(const std::string& v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Escape pairs are copied with their backslash, so each part still needs vcard_unescape:
// Lee\;Co;Ann gives Lee\;Co and Ann. There is at least one part, even for empty text, so parts[0]
// is valid.
std::vector<std::string> split_unescaped(const std::string& v, char sep)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) { parts.back() += v.substr(i, 2); ++i; }
        else if (v[i] == sep) parts.emplace_back();
        else parts.back() += v[i];
    }
    return parts;
}

Property parse_property(const std::string& line)
{
    // name *(";" param) ":" value; a colon inside a quoted parameter is not the separator.
    std::size_t colon = std::string::npos;
    bool inQuote = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') inQuote = !inQuote;
        else if (line[i] == ':' && !inQuote) { colon = i; break; }
    }
    Property p;
    // A line without a colon gives an empty name. from_vcard ignores such a line inside a card and
    // rejects it outside.
    if (colon == std::string::npos) return p;
    p.value = line.substr(colon + 1);
    std::vector<std::string> head;
    std::string cur;
    inQuote = false;
    for (char c : line.substr(0, colon)) {
        // The quotes themselves are dropped, and a semicolon between them belongs to the
        // parameter.
        if (c == '"') { inQuote = !inQuote; continue; }
        if (c == ';' && !inQuote) { head.push_back(cur); cur.clear(); }
        else cur += c;
    }
    head.push_back(cur);
    std::string name = head[0];
    // A group is cut off: item1.TEL is treated as TEL.
    if (const auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    p.name = name;
    for (std::size_t i = 1; i < head.size(); ++i) {
        std::string param = head[i];
        std::string values;
        if (const auto eq = param.find('='); eq != std::string::npos) {
            // Parameters other than TYPE are skipped. TEL;TYPE=HOME,FAX and TEL;HOME;FAX both give
            // the types home and fax.
            if (lower(param.substr(0, eq)) != "type") continue;
            values = param.substr(eq + 1);
        } else {
            values = param; // vCard 2.1 style bare types
        }
        for (const auto& t : split_unescaped(values, ',')) p.types.push_back(lower(trim(t)));
    }
    return p;
}

// The stored types are lower case, so type must be too.
bool has(const Property& p, const char* type)
{
    return std::find(p.types.begin(), p.types.end(), type) != p.types.end();
}

// The first value gets its own field. A second phone or fax number goes to Other if that is free,
// and one that finds both taken is dropped. An e-mail address is not moved to Other.
void put(Entry& e, Field preferred, const std::string& value)
{
    if (value.empty()) return;
    if (e.fields[preferred].empty()) e.fields[preferred] = value;
    else if (preferred != Other && preferred < HomeEmail && e.fields[Other].empty()) e.fields[Other] = value;
}

} // namespace

EntryTable from_vcard(const std::string& text, std::size_t max_entries)
{
    // Unfold: a line that starts with a space or tab continues the one
    // before. Lines are taken one at a time, never all at once.
    std::size_t pos = 0;
    auto physical = [&](std::string& line) {
        if (pos >= text.size()) return false;
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line.assign(text, pos, end - pos);
        // After a last line without a line end this is one past the size, which the >= test above
        // takes as the end.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    // One line is read ahead, because a logical line is known to be complete only when the next
    // one does not continue it.
    std::string pendingLine;
    bool havePending = physical(pendingLine);
    auto logical = [&](std::string& line) {
        if (!havePending) return false;
        line = std::move(pendingLine);
        std::string next;
        // Just the first blank of a continuation line is removed: NOTE:ab followed by " cd" gives
        // NOTE:abcd.
        while ((havePending = physical(next)) && !next.empty() && (next[0] == ' ' || next[0] == '\t'))
            line.append(next, 1, std::string::npos);
        pendingLine = std::move(next);
        return true;
    };
    EntryTable entries;
    // Holds a value from BEGIN to END, so it also tells whether the current line is inside a card.
    std::optional<Entry> card;
    std::string fn, nGiven;
    std::size_t cardNo = 0;
    std::string raw;
    while (logical(raw)) {
        if (trim(raw).empty()) continue;
        const Property p = parse_property(raw);
        if (p.name == "BEGIN" && lower(trim(p.value)) == "vcard") {
            if (card) throw FormatError("card " + std::to_string(cardNo) + ": BEGIN:VCARD inside a card");
            // Tested at BEGIN, so the card over the limit is refused before its properties are
            // read.
            if (entries.size() == max_entries) too_many(max_entries);
            card.emplace();
            fn.clear();
            nGiven.clear();
            ++cardNo;
            continue;
        }
        if (!card) {
            throw FormatError("line \"" + raw.substr(0, 40) + "\" is outside any card");
        }
        if (p.name == "END") {
            // Decided at END, since FN and N may come in either order. FN wins, and the name built
            // from N fills in when FN is missing or empty.
            card->fields[Name] = !fn.empty() ? fn : nGiven;
            finish(*card);
            entries.push_back(std::move(*card));
            card.reset();
        } else if (p.name == "FN") {
            fn = vcard_unescape(p.value);
        } else if (p.name == "N") {
            // Split first and unescaped after, or an escaped semicolon would count as a separator.
            // Lee;Ann gives Ann Lee, and the space is left out when one part is empty.
            const auto parts = split_unescaped(p.value, ';');
            const std::string family = vcard_unescape(parts[0]);
            const std::string given = parts.size() > 1 ? vcard_unescape(parts[1]) : std::string();
            nGiven = trim(given + (given.empty() || family.empty() ? "" : " ") + family);
        } else if (p.name == "TEL") {
            std::string v = vcard_unescape(p.value);
            // The value may be written as a tel: URI, and the number is stored without the scheme.
            if (lower(v.substr(0, 4)) == "tel:") v = v.substr(4);
            Field f = Other;
            // The order of the tests matters: WORK,FAX is a fax before it is a work number, and
            // CELL,WORK is a mobile. A fax without WORK goes to the home fax.
            if (has(p, "fax")) f = has(p, "work") ? WorkFax : HomeFax;
            else if (has(p, "cell") || has(p, "mobile")) f = Mobile;
            else if (has(p, "work")) f = WorkPhone;
            else if (has(p, "home")) f = HomePhone;
            put(*card, f, v);
        } else if (p.name == "EMAIL") {
            const std::string v = vcard_unescape(p.value);
            // An address marked WORK goes to the work field or nowhere. Others fill the home field
            // first, then the work field if it is still empty.
            if (has(p, "work")) {
                if (card->fields[WorkEmail].empty()) card->fields[WorkEmail] = v;
            } else if (card->fields[HomeEmail].empty()) {
                card->fields[HomeEmail] = v;
            } else if (card->fields[WorkEmail].empty()) {
                card->fields[WorkEmail] = v;
            }
        } else if (p.name == "NOTE") {
            const std::string v = vcard_unescape(p.value);
            // Several notes in a card are joined with a line break instead of the last one
            // replacing the others.
            card->fields[Notes] = card->fields[Notes].empty() ? v : card->fields[Notes] + "\n" + v;
        }
    }
    if (card) throw FormatError("card " + std::to_string(cardNo) + ": no END:VCARD");
    // Text without a card is an error here, whereas from_csv gives an empty table for a header
    // with no rows.
    if (entries.empty()) throw FormatError("no vCard was found");
    return entries;
}

} // namespace zarnu::contacts
