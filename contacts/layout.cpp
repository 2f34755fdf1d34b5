// The layout of contacts in entries: each value in the field of its kind,
// else in the other e-mail field, else Other, else the notes; and what a
// book cannot store refused, skipped or replaced.
#include <algorithm>
#include <array>
#include <optional>

#include "contacts/detail.hpp"
#include "core/book.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

enum Field { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };
constexpr std::array<const char*, kEntryFields> kFieldNames = {
    "Name", "Home Phone", "Mobile Phone", "Work Phone", "Other", "Home Fax", "Work Fax", "Home E-Mail",
    "Work E-Mail", "Misc / Notes"};

std::string name_of(const Contact& c, std::string& from)
{
    if (!c.fullName.empty()) return c.fullName;
    if (!c.display.empty()) return c.display;
    std::string composed;
    for (const std::string* part : {&c.given, &c.middle, &c.family})
        if (!part->empty()) composed += (composed.empty() ? "" : " ") + *part;
    if (!composed.empty()) return composed;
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


// A value and the fields it may go to: its own, then (e-mail) the other.
struct Placed {
    const Contact::Value* value;
    Field own;
    std::optional<Field> second;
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
    for (const auto& v : c.phones) values.push_back({&v, phone_field(v.kind), std::nullopt});
    for (const auto& v : c.emails) {
        if (v.kind == Kind::Work) values.push_back({&v, WorkEmail, HomeEmail});
        else values.push_back({&v, HomeEmail, WorkEmail});
    }
    return values;
}

// Where the values that did not find their own field went.
struct Overflow {
    std::vector<std::string> moved; // "label value to Other" for the summary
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
        if (p->second && e.fields[*p->second].empty()) {
            e.fields[*p->second] = v.text;
            continue;
        }
        ++report.valuesMoved;
        if (e.fields[Other].empty()) {
            e.fields[Other] = v.text;
            out.moved.push_back(v.label + " " + v.text + " to Other");
        } else {
            out.also.push_back(v.label + " " + v.text);
            out.moved.push_back(v.label + " " + v.text + " to Misc / Notes");
        }
    }
    return out;
}

std::string joined(const std::string& head, const std::vector<std::string>& items)
{
    std::string line = head;
    for (std::size_t i = 0; i < items.size(); ++i) line += (i ? "; " : " ") + items[i];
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

// Characters a book cannot store, as the options say. False when the card
// is to be skipped.
bool storable(Entry& e, const std::string& who, const ImportOptions& options, ImportReport& report)
{
    bool keep = true;
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        if (is_storable_field(e.fields[k])) continue;
        const std::string what = who + ": " + kFieldNames[k] + " \"" + e.fields[k] + "\"";
        switch (options.unstorable) {
        case ImportOptions::Unstorable::Refuse:
            report.unstorable.push_back(what + " holds a character a phone book cannot store");
            break;
        case ImportOptions::Unstorable::Skip:
            if (k == Name) {
                keep = false;
            } else {
                report.notices.push_back(what + " skipped: it holds a character a phone book cannot store");
                e.fields[k].clear();
            }
            break;
        case ImportOptions::Unstorable::Replace: {
            const std::string replaced = transliterate(e.fields[k]);
            std::string notice = what;
            notice += " became \"";
            notice += replaced;
            notice += '"';
            report.notices.push_back(std::move(notice));
            e.fields[k] = replaced;
            break;
        }
        }
    }
    return keep;
}

// A NUL character is no text: a file that holds one (a damaged export, a
// UTF-16 file read as bytes) has it dropped, with a word, rather than
// stored in the book.
void drop_nul_characters(Entry& e, const std::string& who, ImportReport& report)
{
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        std::string& f = e.fields[k];
        const auto nuls = std::count(f.begin(), f.end(), '\0');
        if (nuls == 0) continue;
        std::erase(f, '\0');
        report.notices.push_back(who + ": " + kFieldNames[k] + ": " + std::to_string(nuls) +
                                 " NUL character(s) dropped");
    }
}

void add_entry(const Contact& c, const ImportOptions& options, ImportReport& report)
{
    Entry e;
    std::string from;
    e.fields[Name] = name_of(c, from);
    const std::string who = describe(c, e.fields[Name]);
    if (e.fields[Name].empty()) report.notices.push_back(c.where + ": no name, no e-mail address: the entry has no name");
    else if (!from.empty()) report.notices.push_back(who + ": named from " + from);

    const Overflow overflow = place_values(c, e, report);
    e.fields[Notes] = notes_of(c, overflow.also);
    if (!overflow.moved.empty()) report.notices.push_back(joined(who + ": moved", overflow.moved));
    drop_nul_characters(e, who, report);

    if (!storable(e, who, options, report)) {
        ++report.skipped;
        report.notices.push_back(who + " skipped: its name holds a character a phone book cannot store");
        return;
    }
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (e.fields[k].empty()) e.fields[k] = kNoneEntered;
    report.entries.push_back(std::move(e));
}

} // namespace

ImportReport to_entries(const std::vector<Contact>& contacts, const ImportOptions& options)
{
    ImportReport report;
    report.contactsRead = contacts.size();
    for (const Contact& c : contacts) add_entry(c, options, report);
    return report;
}

} // namespace zarnu::contacts
