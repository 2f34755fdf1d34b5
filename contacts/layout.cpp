// The layout of contacts in entries: each value in the field of its kind,
// else in the other e-mail field, else Other, else the notes; and what a
// book cannot store refused, skipped or replaced.
#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "contacts/detail.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

// The name's parts as one name: "Herr Franz M. Branntwein Dr."; empty
// when it has no given, middle or family name (a title alone is no name).
std::string composed_name(const Contact& c)
{
    std::string composed;
    for (const std::string* part : {&c.given, &c.middle, &c.family})
        if (!part->empty()) composed += (composed.empty() ? "" : " ") + *part;
    if (composed.empty()) return composed;
    if (!c.prefix.empty()) composed = c.prefix + " " + composed;
    if (!c.suffix.empty()) composed += " " + c.suffix;
    return composed;
}

std::string name_of(const Contact& c, std::string& from)
{
    if (!c.fullName.empty()) return c.fullName;
    if (c.nameless) return {};
    if (!c.display.empty()) return c.display;
    if (std::string composed = composed_name(c); !composed.empty()) return composed;
    if (!c.nickname.empty()) {
        from = "its nickname";
        return c.nickname;
    }
    if (!c.organisation.empty()) {
        from = "its organisation";
        return c.organisation;
    }
    if (!c.emails.empty()) {
        from = "its e-mail address";
        return c.emails.front().text;
    }
    return {};
}

std::string describe(const Contact& c, const std::string& name)
{
    return c.where + (name.empty() ? std::string() : " (" + name + ")");
}


// A value and the fields it may go to: its own, then (e-mail) the others.
struct Placed {
    const Contact::Value* value;
    Field own;
    std::array<std::optional<Field>, 2> then;
};

Field phone_field(Kind kind)
{
    switch (kind) {
    case Kind::Home: return HomePhone;
    case Kind::Mobile: return Mobile;
    case Kind::Work: return WorkPhone;
    case Kind::HomeFax: return HomeFax;
    case Kind::WorkFax: return WorkFax;
    case Kind::Other: break;
    }
    return Other;
}

std::vector<Placed> placings(const Contact& c)
{
    std::vector<Placed> values;
    for (const auto& v : c.phones) values.push_back({&v, phone_field(v.kind), {}});
    for (const auto& v : c.emails) {
        if (v.inOther) values.push_back({&v, Other, {HomeEmail, WorkEmail}});
        else if (v.kind == Kind::Work) values.push_back({&v, WorkEmail, {HomeEmail}});
        else values.push_back({&v, HomeEmail, {WorkEmail}});
    }
    return values;
}

// Where the values that did not find their own field went.
// A card of thousands of numbers names its first moves and counts the
// rest; every one of them is in the notes all the same.
constexpr std::size_t kMovesNamed = 20;

struct Overflow {
    std::vector<std::string> moved; // "label value to Other" for the summary, the first kMovesNamed
    std::size_t movedTotal = 0;
    std::vector<std::string> also;  // "label value" for the notes
};

// First every value that finds the field of its kind free, then the rest.
Overflow place_values(const Contact& c, Entry& e, ImportReport& report)
{
    const std::vector<Placed> values = placings(c);
    std::vector<const Placed*> waiting;
    for (const Placed& p : values) {
        if (e.fields[p.own].empty()) e.fields[p.own] = p.value->text;
        else waiting.push_back(&p);
    }
    Overflow out;
    for (const Placed* p : waiting) {
        const Contact::Value& v = *p->value;
        const auto free = std::find_if(p->then.begin(), p->then.end(),
                                       [&](const std::optional<Field>& f) { return f && e.fields[*f].empty(); });
        if (free != p->then.end()) {
            e.fields[**free] = v.text;
            continue;
        }
        ++report.valuesMoved;
        if (e.fields[Other].empty()) {
            e.fields[Other] = v.text;
            if (out.moved.size() < kMovesNamed) out.moved.push_back(v.label + " " + v.text + " to Other");
            ++out.movedTotal;
        } else {
            out.also.push_back(v.label + " " + v.text);
            if (out.moved.size() < kMovesNamed) out.moved.push_back(v.label + " " + v.text + " to Misc / Notes");
            ++out.movedTotal;
        }
    }
    return out;
}

std::string joined(const std::string& head, const std::vector<std::string>& items)
{
    std::string line = head;
    for (std::size_t i = 0; i < items.size(); ++i) {
        line += i ? "; " : " ";
        line += items[i];
    }
    return line;
}

// The card's notes, then a line of the values that went there.
std::string notes_of(const Contact& c, const std::vector<std::string>& also)
{
    std::string notes;
    for (const auto& n : c.notes) notes += (notes.empty() ? "" : "\n") + n;
    if (!also.empty()) notes += (notes.empty() ? "" : "\n") + joined("Also:", also);
    return notes;
}

// Why a text cannot go in a book, by its first character that cannot.
std::string why_unstorable(const std::string& text)
{
    for (char32_t cp : to_u32(text)) {
        if (cp == U'~') return "\"~\" separates a book's fields";
        if (is_encipherable(cp)) continue;
        std::string ch;
        append_utf8(ch, cp);
        if (const auto code = cp1252::from_unicode(cp))
            return "\"" + ch + "\" is in Windows-1252, but its code (" + std::to_string(int{*code}) +
                   ") is past what the book's cipher can shift";
        return "\"" + ch + "\" is outside Windows-1252";
    }
    return "it holds a character a phone book cannot store";
}

// A text as the options say, for a value a book cannot store. Nullopt:
// leave it out. A refusal is recorded in the report's unstorable lines.
std::optional<std::string> stored_form(const std::string& text, const std::string& what, const ImportOptions& options,
                                       ImportReport& report)
{
    if (is_storable_field(text)) return text;
    switch (options.unstorable) {
    case ImportOptions::Unstorable::Refuse:
        report.unstorable.push_back(what + ": " + why_unstorable(text));
        return text;
    case ImportOptions::Unstorable::Skip:
        report.notices.push_back(what + " skipped: " + why_unstorable(text));
        return std::nullopt;
    case ImportOptions::Unstorable::Replace: {
        std::string replaced = transliterate(text);
        report.notices.push_back(what + " became \"" + replaced + "\"");
        return replaced;
    }
    }
    return text;
}

// Characters a book cannot store, as the options say. False when the card
// is to be skipped.
bool storable(Entry& e, const std::string& who, const ImportOptions& options, ImportReport& report)
{
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        if (is_storable_field(e.fields[k])) continue;
        const std::string what = who + ": " + kEntryFieldNames[k] + " \"" + e.fields[k] + "\"";
        if (k == Name && options.unstorable == ImportOptions::Unstorable::Skip) return false;
        auto kept = stored_form(e.fields[k], what, options, report);
        e.fields[k] = kept ? std::move(*kept) : std::string();
    }
    return true;
}

// A NUL character is no text: a file that holds one (a damaged export, a
// UTF-16 file read as bytes) has it dropped, with a word, rather than
// stored in the book.
void drop_nul_characters(std::string& f, const std::string& what, ImportReport& report)
{
    const auto nuls = std::count(f.begin(), f.end(), '\0');
    if (nuls == 0) return;
    std::erase(f, '\0');
    report.notices.push_back(what + ": " + std::to_string(nuls) + " NUL character(s) dropped");
}

// Formatting characters no one sees (zero-width spaces and joiners,
// direction marks and embeddings, word joiners, a byte-order mark inside the
// text): a phone's export wraps numbers in them. They carry nothing a book
// shows, and most cannot be stored, so they go, counted for one word in the
// summary.
void drop_invisible(std::string& f, ImportReport& report)
{
    const auto invisible = [](std::string_view t, std::size_t i) -> std::size_t {
        if (i + 2 >= t.size()) return 0;
        const auto a = static_cast<unsigned char>(t[i]), b = static_cast<unsigned char>(t[i + 1]),
                   c = static_cast<unsigned char>(t[i + 2]);
        if (a == 0xE2 && b == 0x80 && ((c >= 0x8B && c <= 0x8F) || (c >= 0xAA && c <= 0xAE))) return 3; // U+200B-F, U+202A-E
        if (a == 0xE2 && b == 0x81 && c >= 0xA0 && c <= 0xA9) return 3;                                 // U+2060-9
        if (a == 0xEF && b == 0xBB && c == 0xBF) return 3;                                               // U+FEFF
        return 0;
    };
    if (f.find_first_of("\xE2\xEF") == std::string::npos) return;
    std::string out;
    out.reserve(f.size());
    for (std::size_t i = 0; i < f.size();) {
        if (const std::size_t n = invisible(f, i)) {
            ++report.invisibleDropped;
            i += n;
        } else {
            out += f[i++];
        }
    }
    f = std::move(out);
}

// An entry laid out from its contact, before its details are added.
struct Laid {
    const Contact* contact;
    Entry entry;
    std::string who;
    std::string namedFrom;
    std::string alsoNamed; // the name's parts, where the name came from elsewhere and holds them not
};

// Given, middle and family names that the entry's name (a full or display
// name) does not hold, composed with their title and suffix: "Firstname
// Lastname" beside "Displayname". A full name without the title is the
// name its owner chose to show, and says no more.
std::string other_name(const Contact& c, const std::string& name)
{
    for (const std::string* part : {&c.given, &c.middle, &c.family})
        if (!part->empty() && name.find(*part) == std::string::npos) return composed_name(c);
    return {};
}

std::optional<Laid> lay_out(const Contact& c, const ImportOptions& options, ImportReport& report)
{
    Laid laid{&c, {}, {}, {}, {}};
    Entry& e = laid.entry;
    if (c.stored) e = *c.stored; // an entry of the book's own export, as the book held it
    else e.fields[Name] = name_of(c, laid.namedFrom);
    // The contact is named without the NULs its name held.
    const auto nameNuls = std::count(e.fields[Name].begin(), e.fields[Name].end(), '\0');
    std::erase(e.fields[Name], '\0');
    laid.who = describe(c, e.fields[Name]);
    const std::string& who = laid.who;
    if (nameNuls > 0)
        report.notices.push_back(who + ": " + kEntryFieldNames[Name] + ": " + std::to_string(nameNuls) +
                                 " NUL character(s) dropped");
    if (e.fields[Name].empty() && (c.stored || c.nameless))
        report.notices.push_back(c.where + ": the entry has no name, as in the file");
    else if (e.fields[Name].empty())
        report.notices.push_back(c.where + ": no name, no e-mail address: the entry has no name");
    else if (!c.stored && !laid.namedFrom.empty()) report.notices.push_back(who + ": named from " + laid.namedFrom);

    const Overflow overflow = c.stored ? Overflow{} : place_values(c, e, report);
    if (!c.stored) e.fields[Notes] = with_crlf_breaks(notes_of(c, overflow.also));
    laid.alsoNamed = other_name(c, e.fields[Name]);
    if (!overflow.moved.empty()) {
        std::string line = joined(who + ": moved", overflow.moved);
        if (overflow.movedTotal > overflow.moved.size())
            line += "; and " + std::to_string(overflow.movedTotal - overflow.moved.size()) + " more to Misc / Notes";
        report.notices.push_back(std::move(line));
    }
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        drop_nul_characters(e.fields[k], who + ": " + kEntryFieldNames[k], report);
        drop_invisible(e.fields[k], report);
    }

    if (!storable(e, who, options, report)) {
        ++report.skipped;
        report.notices.push_back(who + " skipped: its name holds a character a phone book cannot store");
        return std::nullopt;
    }
    return laid;
}

// Where a detail's line stands in the notes: in one order whatever the
// file's, so that an address book's exports (its vCard, CSV and LDIF) give
// the same entry. Lines of one rank keep the file's order.
int detail_rank(const std::string& label)
{
    static const std::array<std::string_view, 6> kFirst = {"Also named", "Nickname", "Organisation",
                                                           "Department", "Title",    "Role"};
    if (const auto it = std::find(kFirst.begin(), kFirst.end(), label); it != kFirst.end())
        return static_cast<int>(it - kFirst.begin());
    if (label == "Address" || label.ends_with(" address")) return 6;
    if (label == "Address label") return 7;
    if (label == "Birthday") return 8;
    if (label == "Anniversary") return 9;
    if (label == "Work web page") return 10;
    if (label == "Web page") return 11;
    if (label == "IM" || label.starts_with("IM ")) return 12;
    if (label == "Categories") return 13;
    if (label.starts_with("Custom ")) return 14;
    return 15;
}

// A contact's details as they go to the notes: ranked, and a department
// beside an organisation in one line with it, as a vCard's ORG holds both.
std::vector<Contact::Detail> ordered_details(const Laid& l)
{
    const auto& all = l.contact->details;
    const bool organisation =
        std::any_of(all.begin(), all.end(), [](const Contact::Detail& d) { return d.label == "Organisation"; });
    std::vector<Contact::Detail> details;
    if (!l.alsoNamed.empty()) details.push_back({"Also named", l.alsoNamed});
    std::string departments;
    for (const Contact::Detail& d : all) {
        if (organisation && d.label == "Department") departments += ", " + d.text;
        else details.push_back(d);
    }
    if (!departments.empty())
        for (Contact::Detail& d : details)
            if (d.label == "Organisation") {
                d.text += departments;
                break;
            }
    std::stable_sort(details.begin(), details.end(), [](const Contact::Detail& a, const Contact::Detail& b) {
        return detail_rank(a.label) < detail_rank(b.label);
    });
    return details;
}

// The details of each entry as labelled lines of its notes, in the order
// of the entries, while the book has room; the rest are counted.
void add_details(std::vector<Laid>& laid, const ImportOptions& options, ImportReport& report)
{
    // The entries as they will be written: an empty field holds "(None Entered)".
    std::size_t used = 0;
    const std::size_t none = char_count(kNoneEntered);
    for (const Laid& l : laid)
        for (std::size_t k = 0; k < kEntryFields; ++k) // each field and the "~" after it
            used += (k > 0 && l.entry.fields[k].empty() ? none : char_count(l.entry.fields[k])) + 1;
    std::map<std::string, std::size_t> noRoom;
    for (Laid& l : laid) {
        std::string& notes = l.entry.fields[Notes];
        for (const Contact::Detail& d : ordered_details(l)) {
            // A name taken from the nickname or the organisation is not said twice.
            if ((d.label == "Nickname" && l.namedFrom == "its nickname" && d.text == l.entry.fields[Name]) ||
                (d.label == "Organisation" && l.namedFrom == "its organisation" && d.text == l.entry.fields[Name]))
                continue;
            std::string line = d.label + ": " + d.text;
            drop_nul_characters(line, l.who + ": " + d.label, report);
            drop_invisible(line, report);
            // A detail the book cannot store is left out with a word, even
            // where a value would be refused: it never stops an import that
            // would go through without it.
            std::optional<std::string> kept = with_crlf_breaks(line);
            const bool fits = is_storable_field(*kept);
            const std::string what = fits ? std::string() : l.who + ": " + d.label + " \"" + d.text + "\"";
            if (!fits && options.unstorable == ImportOptions::Unstorable::Refuse) {
                report.notices.push_back(what + " left out: " + why_unstorable(*kept) +
                                         " (--replace-unstorable writes its nearest form)");
                continue;
            }
            kept = stored_form(*kept, what, options, report);
            if (!kept) continue;
            const std::size_t chars = char_count(*kept) + (notes.empty() ? 0 : 2);
            if (used + chars > options.room) {
                ++noRoom[d.label];
                ++report.detailsLeftOut;
                continue;
            }
            used += chars;
            notes += (notes.empty() ? "" : "\r\n") + *kept;
            ++report.detailsKept;
        }
    }
    if (noRoom.empty()) return;
    std::string line = std::to_string(report.detailsLeftOut) + " detail(s) left out for want of room in the book:";
    bool first = true;
    for (const auto& [label, n] : noRoom) {
        line += (first ? " " : ", ") + std::to_string(n) + " " + label;
        first = false;
    }
    report.notices.push_back(line);
}

// What a contact held that the book leaves out on purpose, added to the
// counts by kind.
void add_left_out(std::map<std::string, Contact::LeftOut>& all, const Contact& c)
{
    for (const auto& [kind, l] : c.leftOut) {
        Contact::LeftOut& sum = all[kind];
        sum.count += l.count;
        for (const std::string& n : l.names)
            if (sum.names.size() < 12) sum.names.insert(n);
    }
}

// One line a kind, so that each stays short enough to read whole; and one
// for the invisible characters dropped.
void say_left_out(const std::map<std::string, Contact::LeftOut>& all, ImportReport& report)
{
    for (const auto& [kind, l] : all) {
        std::string line = "left out on purpose: " + std::to_string(l.count) + " " + kind;
        if (!l.names.empty()) {
            line += " (";
            bool firstName = true;
            for (const std::string& n : l.names) {
                line += (firstName ? "" : ", ") + n;
                firstName = false;
            }
            line += ")";
        }
        report.notices.push_back(std::move(line));
    }
    if (report.invisibleDropped)
        report.notices.push_back(std::to_string(report.invisibleDropped) +
                                 " invisible formatting character(s) dropped (direction marks, zero-width spaces "
                                 "and joiners, byte-order marks)");
}

} // namespace

namespace {
// The report's lines as they may be shown: a file's own control
// characters never reach the terminal.
void make_printable(ImportReport& report)
{
    for (std::string& n : report.notices) n = printable(n);
    for (std::string& u : report.unstorable) u = printable(u);
}
} // namespace

ImportReport to_entries(const Reading& reading, const ImportOptions& options)
{
    ImportReport report;
    report.contactsRead = reading.contacts.size();
    report.notices = reading.notices;
    report.noticesLeftOut = reading.noticesLeftOut;
    std::vector<Laid> laid;
    laid.reserve(reading.contacts.size());
    for (const Contact& c : reading.contacts)
        if (auto l = lay_out(c, options, report)) laid.push_back(std::move(*l));
    add_details(laid, options, report);
    for (Laid& l : laid) {
        for (std::size_t k = 1; k < kEntryFields; ++k)
            if (l.entry.fields[k].empty()) l.entry.fields[k] = kNoneEntered;
        report.entries.push_back(std::move(l.entry));
    }
    std::map<std::string, Contact::LeftOut> leftOut;
    for (const Contact& c : reading.contacts) add_left_out(leftOut, c);
    say_left_out(leftOut, report);
    make_printable(report);
    return report;
}

std::optional<Entry> EntryLayout::add(const Contact& contact)
{
    ++report_.contactsRead;
    add_left_out(leftOut_, contact);
    std::optional<Entry> e = layOut(contact);
    // A file of many contacts that each need a word holds only the first
    // of those words.
    keep_notices(report_.notices, report_.noticesLeftOut);
    keep_notices(report_.unstorable, report_.unstorableLeftOut);
    return e;
}

std::optional<Entry> EntryLayout::layOut(const Contact& contact)
{
    auto laid = lay_out(contact, options_, report_);
    if (!laid) return std::nullopt;
    std::vector<Laid> one{std::move(*laid)};
    add_details(one, options_, report_);
    Entry& e = one.front().entry;
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (e.fields[k].empty()) e.fields[k] = kNoneEntered;
    return std::move(e);
}

const ImportReport& EntryLayout::finish()
{
    say_left_out(leftOut_, report_);
    make_printable(report_);
    return report_;
}

} // namespace zarnu::contacts
