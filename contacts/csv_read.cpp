#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "contacts/csv_columns.hpp"
#include "contacts/detail.hpp"
#include "contacts/export.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

// --- CSV ------------------------------------------------------------------

class CsvRecords {
public:
    // `from`: where in the text to start; `before`: the rows above it, for
    // the row numbers of the messages.
    CsvRecords(std::string_view text, char delimiter, std::size_t from = 0, std::size_t before = 0)
        : text_(text), sep_(delimiter), i_(from), records_(before)
    {
    }
    std::size_t offset() const { return i_; }
    std::size_t rowsRead() const { return records_; }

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
                if (row.size() + 1 >= kMaxCellsPerRow)
                    throw ImportError("row " + std::to_string(records_ + 1) + ": more than " +
                                      std::to_string(kMaxCellsPerRow) +
                                      " cells, more columns than any contacts file has; nothing was written");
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
    std::size_t i_;
    std::size_t records_; // rows returned, the header row counted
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

// Each cell as UTF-8: from the code page taken, else checked as UTF-8 (or
// taken as it is); the cells converted are counted for the summary.
class CellDecoder {
public:
    explicit CellDecoder(const CsvCharset& charset) : charset_(charset) {}

    // `at`: where the row begins, for a reading that starts over there.
    void row(std::vector<std::string>& cells, std::size_t at)
    {
        for (std::string& cell : cells) {
            const bool ascii = std::all_of(cell.begin(), cell.end(), [](char ch) { return (ch & 0x80) == 0; });
            if (ascii) continue;
            if (!charset_.taken.name.empty()) {
                if (auto text = decode_charset(cell, charset_.taken.name)) cell = std::move(*text);
                else throw ImportError("a cell is not text in " + charset_.taken.name);
                ++converted_;
            } else if (charset_.checkUtf8 && !is_valid_utf8(cell)) {
                throw NotUtf8{at};
            }
        }
    }
    std::size_t converted() const { return converted_; }

private:
    const CsvCharset& charset_;
    std::size_t converted_ = 0;
};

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

// What a row's cells build up beside the contact: the type and value
// columns of Google's numbered pairs, and the parts of grouped details
// (an address in several columns) in the order of their first column.
class RowParts {
public:
    void pairType(const Column& col, const std::string& v) { pairs_[{col.emailPair, col.pair}].first = v; }
    void pairValue(const Column& col, std::string v) { pairs_[{col.emailPair, col.pair}].second = std::move(v); }
    void detailType(const Column& col, const std::string& v) { types_[col.label] = trim(v); }
    void detailPart(const Column& col, const std::string& v)
    {
        Group& g = group(col.label);
        if (col.formatted) g.formatted = trim(v);
        else g.parts += (g.parts.empty() ? "" : col.joiner) + trim(v);
    }

    // The pairs' values as phones and e-mail addresses, the groups as
    // details, once the whole row is read.
    void addTo(Contact& c) const
    {
        for (const auto& [key, tv] : pairs_) {
            const auto& [type, value] = tv;
            const bool isEmail = key.first;
            std::string label = trim(type);
            if (label.rfind("* ", 0) == 0) label = label.substr(2); // Google marks the primary one
            const Kind kind = kind_from_label(label, isEmail);
            const std::string l = (label.empty() ? std::string() : label + " ") + (isEmail ? "e-mail" : "phone");
            split_multi(value, [&](const std::string& v) { add_value(c, isEmail ? c.emails : c.phones, {kind, v, l}); });
        }
        for (const Group& g : groups_) {
            std::string name = g.label;
            // Google's "Address 1" takes its type: "Home address".
            if (name.rfind("address ", 0) == 0) {
                const auto type = types_.find(g.label);
                name = type == types_.end() || type->second.empty() ? std::string("Address") : type->second + " address";
            }
            add_detail(c, name, g.formatted.empty() ? g.parts : g.formatted);
        }
    }

private:
    struct Group {
        std::string label, parts, formatted;
    };
    Group& group(const std::string& label)
    {
        for (auto& g : groups_)
            if (g.label == label) return g;
        groups_.push_back({label, {}, {}});
        return groups_.back();
    }
    std::map<std::pair<bool, int>, std::pair<std::string, std::string>> pairs_; // (email?, n) -> type, value
    std::vector<Group> groups_;
    std::map<std::string, std::string> types_;
};

// One cell into the contact, or into the row's parts, by its column's role.
void take_cell(Contact& c, RowParts& parts, const Column& col, std::string& v)
{
    if (v.empty()) return;
    switch (col.role) {
    case Role::None:
        if (!trim(v).empty()) left_out(c, "values in columns with no place", col.header);
        return;
    case Role::Skip:
        if (col.repeats && !trim(v).empty()) left_out(c, col.repeats, col.header);
        return;
    case Role::Detail:
        if (trim(v).empty()) return;
        // Outlook writes a date it has not as zeros: "0/0/00", "0.0.00".
        if ((col.label == "Birthday" || col.label == "Anniversary") &&
            trim(v).find_first_not_of("0./-") == std::string::npos) {
            left_out(c, "empty dates (0/0/00)", col.header);
            return;
        }
        if (col.joiner) parts.detailPart(col, v);
        else add_detail(c, col.label, trim(v));
        return;
    case Role::DetailType: parts.detailType(col, v); return;
    // Blanks around a name are a slip of typing, as the vCard reader takes them.
    case Role::Name: c.fullName = trim(v); return;
    case Role::Given: c.given = trim(v); return;
    case Role::Middle: c.middle = trim(v); return;
    case Role::Family: c.family = trim(v); return;
    case Role::Display: c.display = trim(v); return;
    case Role::Prefix: c.prefix = trim(v); return;
    case Role::Suffix: c.suffix = trim(v); return;
    case Role::Nickname:
        c.nickname = v;
        add_detail(c, "Nickname", trim(v));
        return;
    case Role::Organisation:
        c.organisation = v;
        add_detail(c, "Organisation", trim(v));
        return;
    // Numbers and addresses without the blanks around them, as every other
    // reader takes them (the book's own CSV is read as it was written).
    case Role::Phone:
        if (!trim(v).empty()) add_value(c, c.phones, {col.kind, trim(v), col.label});
        return;
    case Role::Email:
        if (!trim(v).empty()) add_value(c, c.emails, {col.kind, trim(v), col.label});
        return;
    case Role::Notes:
        hold(c, v.size());
        c.notes.push_back(v);
        return;
    case Role::PairType: parts.pairType(col, v); return;
    case Role::PairValue: parts.pairValue(col, std::move(v)); return;
    }
}

bool any_known(const std::vector<Column>& columns)
{
    return std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.role != Role::None; });
}

std::vector<Column> columns_of(const std::vector<std::string>& header, bool given)
{
    std::vector<Column> columns;
    columns.reserve(header.size());
    for (const auto& h : header) {
        columns.push_back(classify(h));
        if (given && h.empty()) columns.back().role = Role::Skip;
    }
    return columns;
}

// The most lines a file may have before its header row (LinkedIn's export
// has three: a "Notes:" line, a sentence and an empty line).
constexpr std::size_t kMaxPreamble = 20;

// Whether a row below `at`, among the first ones, names a column by its
// whole name: then a first row known only by a word is a preamble.
bool exact_header_below(std::string_view text, std::size_t at, const CsvCharset& charset)
{
    std::vector<std::string> row;
    CellDecoder decoder(charset);
    for (std::size_t n = 1; n < kMaxPreamble; ++n) {
        CsvRecords one(text, detect_delimiter(text.substr(at)), at, n);
        const std::size_t start = at;
        if (!one.next(row)) return false;
        at = one.offset();
        try {
            decoder.row(row, start);
        } catch (const NotUtf8&) {
            return false;
        }
        const std::vector<Column> columns = columns_of(row, false);
        if (std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.role != Role::None && !c.loose; }))
            return true;
    }
    return false;
}

// The header row: the first of the file's first rows that names a column
// by its whole name ("Name", "E-mail Address"), else the first row if some
// word of it is known ("Email Home"). The lines above it are a preamble,
// skipped and counted; each line is read with the delimiter it uses.
std::vector<Column> find_header(std::string_view text, std::optional<CsvRecords>& records, const CsvCharset& charset,
                                std::size_t& skipped)
{
    std::vector<std::string> header;
    CellDecoder decoder(charset);
    std::size_t at = 0;
    for (std::size_t row = 0; row < kMaxPreamble; ++row) {
        CsvRecords one(text, detect_delimiter(text.substr(at)), at, row);
        const std::size_t start = at;
        if (!one.next(header)) break;
        at = one.offset();
        decoder.row(header, start);
        std::vector<Column> columns = columns_of(header, false);
        const bool named = std::any_of(columns.begin(), columns.end(),
                                       [](const Column& c) { return c.role != Role::None && !c.loose; });
        if (named || (row == 0 && any_known(columns) && !exact_header_below(text, at, charset))) {
            skipped = row;
            records.emplace(text, detect_delimiter(text.substr(start)), at, row + 1);
            return columns;
        }
    }
    if (at == 0) throw ImportError("the CSV has no header row");
    throw ImportError("row 1: no column has a known name (Name, First Name, Home Phone, E-mail Address, ...); "
                      "for a CSV without a header row, name its columns with --columns name,home-phone,...");
}

// The columns named on the command line, for a file without a header row.
std::vector<Column> given_columns(const std::vector<std::string>& given)
{
    std::vector<std::string> header;
    for (const std::string& name : given) {
        const auto& all = column_headers();
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& nh) { return nh.first == name; });
        if (it == all.end()) throw ImportError("--columns: \"" + name + "\" is not a column name");
        header.push_back(it->second);
    }
    std::vector<Column> columns = columns_of(header, true);
    if (!any_known(columns)) throw ImportError("--columns names no column a book takes");
    return columns;
}

// "\"A\", \"B\" and 3 more": the first names of a list, and a count of the rest.
std::string some_of(const std::vector<std::string>& names)
{
    constexpr std::size_t kNamed = 12;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kNamed) out += " and " + std::to_string(names.size() - kNamed) + " more";
    return out;
}

// A header row of an export zarnu-book knows (Outlook's in one of its
// languages, or three names of one at least) whose other columns it does
// not know, or knows only by a word in them: they are named, since their
// values are left out, or read as what that word says, which may be wrong.
void name_unknown_columns(const std::vector<Column>& columns, bool outlook, Reading& out)
{
    std::size_t known = 0;
    std::vector<std::string> unknown, loose;
    for (const Column& c : columns) {
        if (c.header.empty()) continue;
        if (is_known_column(c.header)) {
            ++known;
            continue;
        }
        if (c.role != Role::None && !c.loose) continue;
        const std::string quoted = "\"" + c.header + "\"";
        if (!c.loose) unknown.push_back(quoted);
        else loose.push_back(quoted + (c.role == Role::Email ? " as an e-mail address" : " as a phone number"));
    }
    if (!outlook && known < 3) return;
    if (!loose.empty())
        out.notices.push_back(std::to_string(loose.size()) +
                              " column(s) of the header row known only by a word in their names, and read by it: " +
                              some_of(loose));
    if (!unknown.empty())
        out.notices.push_back(std::to_string(unknown.size()) + " column(s) of the header row are none zarnu-book "
                              "knows: " + some_of(unknown) + "; their values are left out, and named");
}

Contact contact_of_row(std::vector<std::string>& row, const std::vector<Column>& columns, std::size_t rowNo)
{
    Contact c;
    c.where = "row " + std::to_string(rowNo);
    RowParts parts;
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) take_cell(c, parts, columns[i], row[i]);
    parts.addTo(c);
    return c;
}

// The book's own export, by its header row exactly (or the one it had
// before Other E-Mail had a column of its own): each row is an entry as the
// book held it, an empty one too.
bool is_own_export(const std::vector<Column>& columns)
{
    std::vector<std::string> header;
    header.reserve(columns.size());
    for (const Column& c : columns) header.push_back(c.header);
    const std::vector<std::string> own = own_csv_header();
    std::vector<std::string> before = own;
    before.erase(std::find(before.begin(), before.end(), "Other E-Mail"));
    return header == own || header == before;
}

Contact entry_of_row(const std::vector<std::string>& row, const std::vector<Column>& columns, std::size_t rowNo)
{
    constexpr std::size_t kOther = 4, kNotes = 9;
    Contact c;
    c.where = "row " + std::to_string(rowNo);
    Entry e;
    std::size_t field = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i >= columns.size()) {
            if (!row[i].empty()) left_out(c, "values in columns with no place", "column " + std::to_string(i + 1));
            continue;
        }
        hold(c, row[i].size());
        if (columns[i].header != "Other E-Mail") {
            e.fields[field++] = row[i];
            continue;
        }
        // An address in Other; beside a number there (a hand's edit), it is
        // kept in the notes.
        if (row[i].empty()) continue;
        if (e.fields[kOther].empty()) e.fields[kOther] = row[i];
        else c.notes.push_back("Also: Other E-Mail " + row[i]);
    }
    e.fields[kNotes] = with_crlf_breaks(e.fields[kNotes]);
    for (const std::string& n : c.notes) e.fields[kNotes] += (e.fields[kNotes].empty() ? "" : "\r\n") + n;
    c.stored = std::move(e);
    return c;
}

} // namespace

Reading read_csv(std::string_view text, std::size_t max, const std::vector<std::string>& given,
                 const CsvCharset& charset, const ContactSink* sink)
{
    std::optional<CsvRecords> records;
    std::size_t skipped = 0;
    std::vector<Column> columns;
    if (given.empty()) {
        columns = find_header(text, records, charset, skipped);
    } else {
        records.emplace(text, detect_delimiter(text));
        columns = given_columns(given);
    }
    Reading out;
    if (skipped > 0)
        out.notices.push_back(std::to_string(skipped) + " line(s) before the header row skipped (row " +
                              std::to_string(skipped + 1) + " names the columns)");
    if (given.empty()) {
        std::vector<std::string> names;
        names.reserve(columns.size());
        for (const Column& c : columns) names.push_back(c.header);
        const OutlookLanguage* language = outlook_language_of(names);
        if (language) {
            std::string notice = std::string("the column names are Outlook's in ") + language->name;
            // Text read in another code page than the language's own, by a
            // guess, may be read wrong.
            const std::string& taken = charset.taken.name;
            if (!taken.empty() && !charset.told && taken != language->codePage &&
                std::string_view(language->codePage) != "windows-1252")
                notice += std::string(", whose CSV is ") + language->codePage +
                          ": if letters look wrong, import again with --encoding " + language->codePage;
            out.notices.push_back(notice);
        }
        name_unknown_columns(columns, language != nullptr, out);
    }
    const bool own = given.empty() && skipped == 0 && is_own_export(columns);
    CellDecoder decoder(charset);
    std::size_t read = 0, blank = 0;
    std::vector<std::string> row;
    for (std::size_t at = records->offset(); records->next(row); at = records->offset()) {
        // A row of empty cells (a spreadsheet's rows below its last) is no
        // contact, and no limit counts it; in the book's own export it is
        // an entry with nothing in it.
        if (!own && std::all_of(row.begin(), row.end(), [](const std::string& cell) {
                return cell.find_first_not_of(" \t") == std::string::npos;
            })) {
            ++blank;
            continue;
        }
        if (read++ == max) too_many(max);
        decoder.row(row, at);
        Contact c = own ? entry_of_row(row, columns, records->rowsRead())
                        : contact_of_row(row, columns, records->rowsRead());
        if (sink) (*sink)(std::move(c));
        else out.contacts.push_back(std::move(c));
    }
    if (read == 0) {
        // Nothing to write: no book is made of it.
        const std::string empty = std::to_string(blank) + (blank == 1 ? " empty row" : " empty rows");
        const std::string held = !given.empty() ? empty : blank > 0 ? "a header row and " + empty : "a header row alone";
        throw ImportError("the CSV holds " + held + ", no contacts; nothing was written");
    }
    if (blank > 0) out.notices.push_back(std::to_string(blank) + " empty row(s) skipped");
    if (decoder.converted() > 0)
        out.notices.push_back((charset.told ? std::string("8-bit text read as ")
                                            : std::string("the file is not UTF-8: its 8-bit text read as ")) +
                              charset.taken.said() + " (" + std::to_string(decoder.converted()) + " value(s))");
    return out;
}

std::optional<std::string> outlook_code_page(std::string_view text)
{
    // The header read as the Windows-1252 it is taken for until told,
    // whose names fold to the same letters as the language's own.
    const CsvCharset asRead{{"windows-1252", {}}};
    std::optional<CsvRecords> records;
    std::size_t skipped = 0;
    std::vector<std::string> names;
    try {
        for (const Column& c : find_header(text, records, asRead, skipped)) names.push_back(c.header);
    } catch (const ImportError&) {
        return std::nullopt;
    }
    const OutlookLanguage* language = outlook_language_of(names);
    if (!language || std::string_view(language->codePage) == "windows-1252") return std::nullopt;
    return language->codePage;
}

} // namespace zarnu::contacts::detail
