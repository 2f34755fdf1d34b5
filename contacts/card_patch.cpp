// A card kept in step with its entry: a change in the book changes only the
// properties the changed fields came from, each with its own group and
// parameters; every other line of the card stays byte for byte, and the
// lines written take the card's own line end. Where each field and each
// line of the notes came from is found by the reading itself: the card is
// read again with one property's value replaced by a marker, and what goes
// missing is that property's (the marker holds its place, so that no other
// value moves to another field meanwhile).
#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <set>

#include "contacts/card_lines.hpp"
#include "contacts/detail.hpp"
#include "contacts/export.hpp"
#include "contacts/sync.hpp"
#include "contacts/vcard_property.hpp"
#include "core/merge.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

constexpr std::size_t kName = Name, kOther = Other, kNotes = Notes;

// One logical line of a card, with the bytes it was written as (its folded
// continuation lines, its line end, and the blank lines after it).
struct Line {
    std::string_view raw;
    std::size_t ownBytes = 0; // of `raw`, before the blank lines after it
    std::string logical;      // for the card's own properties the book takes; else empty
    std::string name;         // upper case, without a group
    int depth = 0;            // 1: a property of the card itself
    bool own = false;         // a line of the first card, the one the book reads
};

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

std::vector<Line> card_lines(std::string_view text)
{
    std::vector<Line> out;
    CardLines reader(text);
    CardLine l;
    int depth = 0;
    bool began = false, ended = false;
    while (reader.next(l)) {
        if (blank(l.logical) && !l.cut) {
            if (out.empty()) {
                out.push_back({l.raw, l.raw.size(), {}, {}, 0, false}); // stays where it is
            } else {
                Line& before = out.back(); // a blank line stays with the one before
                before.raw = std::string_view(before.raw.data(), before.raw.size() + l.raw.size());
            }
            continue;
        }
        Line line{l.raw, l.raw.size(), {}, property_name(l.logical), 0, false};
        const bool bounds = (line.name == "BEGIN" || line.name == "END") &&
                            lower(trim(property_value(l.logical))) == "vcard";
        if (bounds && line.name == "BEGIN") {
            line.depth = ++depth;
            began = true;
        } else if (bounds) {
            line.depth = depth;
            depth = std::max(0, depth - 1);
        } else {
            line.depth = depth;
        }
        // A card that lost its BEGIN is read from its first line.
        line.own = !ended && (line.depth == 1 || (!began && line.depth == 0));
        if (bounds && line.name == "END" && line.own) ended = true;
        if (line.own && (is_taken_property(line.name) || line.name == "REV")) line.logical = std::move(l.logical);
        out.push_back(std::move(line));
    }
    return out;
}

// Lines written into a card end as the card's own lines do.
std::string with_end(const std::string& text, const std::string& eol)
{
    if (eol == "\r\n") return text;
    std::string out;
    for (std::size_t at = 0;;) {
        const auto next = text.find("\r\n", at);
        out.append(text, at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) return out;
        out += eol;
        at = next + 2;
    }
}

// The notes as lines, as the editor stores them (CR LF between).
std::vector<std::string> lines_of(const std::string& notes)
{
    std::vector<std::string> out;
    if (is_unset(notes)) return out;
    for (std::size_t at = 0;;) {
        const auto end = notes.find("\r\n", at);
        out.push_back(notes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 2;
    }
}

bool is_also_line(const std::string& line) { return line.rfind("Also: ", 0) == 0; }

std::vector<std::string> also_items(const std::string& line)
{
    std::vector<std::string> out;
    std::string rest = line.substr(6);
    for (std::size_t at = 0;;) {
        const auto end = rest.find("; ", at);
        out.push_back(rest.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 2;
    }
}

// The values an entry holds as a card's numbers and addresses put them:
// the value fields, and the items of the notes' "Also:" line.
std::multiset<std::string> values_of(const Entry& e)
{
    std::multiset<std::string> out;
    for (std::size_t k = 1; k < kNotes; ++k)
        if (!is_unset(e.fields[k])) out.insert(e.fields[k]);
    for (const std::string& line : lines_of(e.fields[kNotes]))
        if (is_also_line(line))
            for (std::string& item : also_items(line)) out.insert("Also " + item);
    return out;
}

std::multiset<std::string> note_lines_but_also(const Entry& e)
{
    std::multiset<std::string> out;
    for (std::string& line : lines_of(e.fields[kNotes]))
        if (!is_also_line(line)) out.insert(std::move(line));
    return out;
}

template <typename T>
std::vector<T> missing(const std::multiset<T>& from, const std::multiset<T>& in)
{
    std::vector<T> out;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(out));
    return out;
}

// What one property of the card gives its entry.
struct Contribution {
    std::vector<std::string> values;    // as values_of() gives them
    std::vector<std::string> noteLines; // other lines of the notes
};

bool structural(const std::string& name)
{
    return name == "BEGIN" || name == "END" || name == "VERSION" || name == "UID" || name == "REV" ||
           name == "PRODID" || name.empty();
}

// The head of a property line (its group, name and parameters) without
// the encodings of its old value (and, unless kept, its character set).
std::string head_of(const std::string& logical, bool keepCharset = false);

// The lines that can give the entry anything: the card's own properties
// that the book takes, with its bounds and version. A photo or a card
// inside the card gives nothing, so the readings that find each line's
// share need not pay for it.
std::vector<std::size_t> giving_lines(const std::vector<Line>& lines)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].own && (structural(lines[i].name) || is_taken_property(lines[i].name))) out.push_back(i);
    return out;
}

// The text of `lines` picked by `which`, line `marked` (if any) with a
// marker for its value.
std::string card_of(const std::vector<Line>& lines, const std::vector<std::size_t>& which,
                    std::optional<std::size_t> marked, const std::string& eol)
{
    std::string out;
    for (const std::size_t i : which) {
        if (marked && i == *marked) out += head_of(lines[i].logical, true) + ":{z}" + eol;
        else out += lines[i].raw;
        // A last line the end of the file cut short stays cut.
        if (line_end(lines[i].raw).empty() && i != which.back() && !(marked && i == *marked)) out += eol;
    }
    return out;
}

// Past this much reading (the lines read again, times the card's size), a
// card of thousands of properties gives its later lines no share: a value
// they held and the book changed is then written as a new line beside the
// old.
constexpr std::size_t kMaxAttribution = std::size_t{64} << 20;

std::vector<Contribution> contributions(const std::vector<Line>& lines, const Entry& whole,
                                        const ImportOptions& options, const std::string& eol)
{
    std::vector<Contribution> out(lines.size());
    const auto values = values_of(whole);
    const auto notes = note_lines_but_also(whole);
    // The card without what gives nothing, where it reads as the whole card
    // does (a character set that only a photo's line names could make it
    // read otherwise); else the whole card.
    std::vector<std::size_t> which = giving_lines(lines);
    const CardReading reduced = card_entry(card_of(lines, which, std::nullopt, eol), options);
    if (!reduced.entry || !(*reduced.entry == whole)) {
        which.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) which[i] = i;
    }
    std::size_t size = 0;
    for (const std::size_t i : which) size += lines[i].raw.size();
    std::size_t spent = 0;
    for (const std::size_t i : which) {
        const Line& l = lines[i];
        if (!l.own || structural(l.name) || l.name == "FN" || !is_taken_property(l.name)) continue;
        // An empty value gives nothing, and a marker in its place would.
        if (blank(property_value(l.logical))) continue;
        if ((spent += size) > kMaxAttribution) break;
        const CardReading marked = card_entry(card_of(lines, which, i, eol), options);
        if (!marked.entry) continue;
        out[i].values = missing(values, values_of(*marked.entry));
        out[i].noteLines = missing(notes, note_lines_but_also(*marked.entry));
    }
    return out;
}

std::string head_of(const std::string& logical, bool keepCharset)
{
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < logical.size() && colon == std::string::npos; ++i) {
        if (logical[i] == '"') quoted = !quoted;
        else if (logical[i] == ':' && !quoted) colon = i;
    }
    const std::string head = logical.substr(0, colon);
    std::string out;
    quoted = false;
    std::size_t from = 0;
    auto take = [&](std::size_t to) {
        const std::string part = head.substr(from, to - from);
        const std::string l = lower(trim(part));
        const bool encoding = from > 0 && (l.rfind("encoding=", 0) == 0 || (l.rfind("charset=", 0) == 0 && !keepCharset) ||
                                           l == "quoted-printable" || l == "base64");
        if (!encoding) out += (from > 0 ? ";" : "") + part;
    };
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '"') quoted = !quoted;
        else if (head[i] == ';' && !quoted) {
            take(i);
            from = i + 1;
        }
    }
    take(head.size());
    return out;
}

bool ascii_line(const std::string& v)
{
    return std::all_of(v.begin(), v.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
}

std::string qp_encode(const std::string& v)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '=') out += c;
        else {
            out += '=';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// 2.1 escapes only the separator of structured values.
std::string escape_21(const std::string& v, bool structured)
{
    if (!structured) return v;
    std::string out;
    for (const char c : v) {
        if (c == ';') out += '\\';
        out += c;
    }
    return out;
}

// A property line with `head` and the value `text` (already escaped for
// 3.0 and 4.0; raw for 2.1, where it is encoded as that version needs).
std::string property_line(const std::string& head, const std::string& text, bool v21)
{
    if (v21 && !ascii_line(text)) {
        // Quoted-printable lines are not folded: their soft breaks would be needed.
        std::string line = head + ";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:";
        const std::string body = qp_encode(text);
        std::size_t width = line.size();
        for (std::size_t i = 0; i < body.size();) {
            const std::size_t n = body[i] == '=' ? 3 : 1;
            if (width + n > 75) {
                line += "=\r\n";
                width = 0;
            }
            line.append(body, i, n);
            width += n;
            i += n;
        }
        return line + "\r\n";
    }
    return vcard_fold(head + ":" + text);
}

std::string escaped(const std::string& v, bool v21, bool structured = false)
{
    return v21 ? escape_21(v, structured) : vcard_escape(v);
}

// "a, b, c" back into the parts of a structured value, in the places of
// the old value's non-empty parts when there are as many; else the whole
// text in `fallback`'s place.
std::string structured_value(std::string_view oldRaw, char sep, const std::string& text, bool v21,
                             std::size_t fallback, std::size_t minParts)
{
    std::vector<std::string> parts;
    for (std::string_view p : split_structured(oldRaw, sep)) parts.push_back(trim(unescape(p, v21, true)));
    if (parts.size() < minParts) parts.resize(minParts);
    std::vector<std::string> fresh;
    for (std::size_t at = 0;;) {
        const auto end = text.find(", ", at);
        fresh.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    std::vector<std::size_t> filled;
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (!parts[k].empty()) filled.push_back(k);
    if (filled.size() == fresh.size()) {
        for (std::size_t j = 0; j < filled.size(); ++j) parts[filled[j]] = fresh[j];
    } else {
        for (std::string& p : parts) p.clear();
        parts[std::min(fallback, parts.size() - 1)] = text;
    }
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += sep;
        if (v21) {
            out += escape_21(parts[k], true);
        } else {
            // The separators of a list are escaped inside its parts.
            out += vcard_escape(parts[k]);
        }
    }
    return out;
}

// The line a detail of the notes ("Work address: 3 New Rd, City") makes of
// the property it came from.
std::string detail_line(const Line& line, const std::string& text, bool v21)
{
    const Property p = parse_property(line.logical);
    const std::string head = head_of(line.logical);
    const std::string_view raw = p.value;
    if (p.name == "ADR") return property_line(head, structured_value(raw, ';', text, v21, 2, 7), v21 && !ascii_line(text));
    if (p.name == "ORG") return property_line(head, structured_value(raw, ';', text, v21, 0, 1), v21 && !ascii_line(text));
    if (p.name == "NICKNAME" || p.name == "CATEGORIES")
        return property_line(head, structured_value(raw, ',', text, v21, 0, 1), v21 && !ascii_line(text));
    return property_line(head, escaped(text, v21), v21);
}

// A new property for a value of field `k`.
std::string new_value_line(std::size_t k, const std::string& v, bool v21)
{
    // An address in Other says so, as the export's does, so that it comes back in Other.
    const std::string head = k == kOther && looks_like_email(v) ? kOtherEmailHead : kFieldProperties[k];
    return property_line(head, escaped(v, v21), v21);
}

// The value of a TEL or EMAIL line replaced, its head kept; a "tel:" or
// "mailto:" form stays one.
std::string value_line(const Line& line, const std::string& v, bool v21)
{
    const Property p = parse_property(line.logical);
    std::string prefix;
    const std::string old = trim(p.value);
    if (starts_with_ci(old, "tel:")) prefix = old.substr(0, 4);
    else if (starts_with_ci(old, "mailto:")) prefix = old.substr(0, 7);
    return property_line(head_of(line.logical), prefix + escaped(v, v21), v21);
}

// N's names joined as the import joins them: the title, given, middle and
// family names, the suffix ("Herr Franz M. Branntwein Dr.").
std::string composed_name(const Line& line, bool v21)
{
    const Property p = parse_property(line.logical);
    const auto parts = split_structured(p.value, ';');
    auto part = [&](std::size_t k) { return k < parts.size() ? trim(unescape(parts[k], v21, true)) : std::string(); };
    std::string out;
    for (const std::string& s : {part(1), part(2), part(0)})
        if (!s.empty()) out += (out.empty() ? "" : " ") + s;
    if (out.empty()) return out;
    if (!part(3).empty()) out = part(3) + " " + out;
    if (!part(4).empty()) out += " " + part(4);
    return out;
}

// The name's parts as the export writes them, its title and suffix too.
std::string n_line(const Line& line, const std::string& name, bool v21)
{
    const VcardName n = vcard_name(name);
    return property_line(head_of(line.logical),
                         escaped(n.family, v21, true) + ";" + escaped(n.given, v21, true) + ";;" +
                             escaped(n.prefix, v21, true) + ";" + escaped(n.suffix, v21, true),
                         v21);
}

// The value part of an "Also:" item ("cell phone 07700 900003"): what
// follows the label the reader gave it.
std::string item_value(const std::string& item)
{
    for (const char* word : {"phone ", "e-mail ", "fax ", "pager "}) {
        const auto at = item.rfind(word);
        if (at != std::string::npos) return trim(item.substr(at + std::string_view(word).size()));
    }
    return trim(item);
}

// The lines written are made with CR LF and stored with the card's own
// line end; bytes kept from the card are stored as they are.
struct Patch {
    std::string eol;
    std::map<std::size_t, std::string> replaced; // line -> its new bytes ("" removes it)
    std::vector<std::string> added;              // new lines, before the card's END
    void set(std::size_t i, const std::string& lines) { replaced[i] = with_end(lines, eol); }
    void setBytes(std::size_t i, std::string bytes) { replaced[i] = std::move(bytes); }
    void add(const std::string& lines) { added.push_back(with_end(lines, eol)); }
    void remove(std::size_t i) { replaced[i].clear(); }
};

// Folded continuation lines that carry `text` on from the end of a line,
// each line at most 75 octets; a UTF-8 sequence or an escape is never cut.
std::string continuation(const std::string& text, const std::string& eol)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min<std::size_t>(74, text.size() - at);
        if (at + n < text.size()) {
            while (n > 1 && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
            std::size_t slashes = 0;
            while (slashes < n && text[at + n - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 1 && n > 1) --n;
        }
        out += ' ';
        out.append(text, at, n);
        out += eol;
        at += n;
    }
    return out;
}

// The card's NOTE line `note` with the notes' lines `more` after its own
// text: its bytes stay as they are and the lines follow as a continuation,
// in the line's own encoding. Nothing where the line's encoding cannot
// take them (a 2.1 note without quoted-printable, a character set other
// than UTF-8 for text that is not ASCII): the caller writes a NOTE of
// their own then.
std::optional<std::string> appended_note(const Line& note, const std::string& more, bool v21, const std::string& eol)
{
    const Property p = parse_property(note.logical);
    const std::string encoding = param(p, "encoding");
    const std::string charset = param(p, "charset");
    const bool ascii = std::all_of(more.begin(), more.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text that is not ASCII goes only where it reads as UTF-8.
    const bool utf8 = charset == "utf-8" || charset == "utf8" || (charset.empty() && !v21);
    if (!ascii && !utf8) return std::nullopt;
    std::string own(note.raw.substr(0, note.ownBytes));
    const std::string_view end = line_end(own);
    if (encoding == "quoted-printable") {
        // A soft break after its last line, then the lines encoded as it is.
        own.resize(own.size() - end.size());
        std::string line = "=" + eol;
        std::size_t width = 0;
        const std::string body = "=0D=0A" + qp_encode(std::string(more.begin(), more.end()));
        for (std::size_t i = 0; i < body.size();) {
            const std::size_t n = body[i] == '=' ? 3 : 1;
            if (width + n > 75) {
                line += "=" + eol;
                width = 0;
            }
            line.append(body, i, n);
            width += n;
            i += n;
        }
        return own + line + eol;
    }
    if (v21 || !encoding.empty()) return std::nullopt;
    if (end.empty()) own += eol;
    std::string text = more;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.replace(at, 2, "\n");
    return own + continuation("\\n" + vcard_escape(text), eol);
}

// A quote of the card's whole notes in the book's, where both sides
// changed the notes: the book kept its own and put the card's after a
// label ("From the address book: Misc / Notes ..."). Its lines, from the
// start of the quote's line to its end; nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>> quoted_notes(const std::string& notes, const std::string& card)
{
    if (is_unset(card)) return std::nullopt;
    const std::string quote = std::string(kEntryFieldNames[kNotes]) + " " + card;
    const auto at = notes.find(quote);
    if (at == std::string::npos) return std::nullopt;
    const auto end = at + quote.size();
    if (end != notes.size() && notes.compare(end, 2, "\r\n") != 0) return std::nullopt;
    const auto before = notes.rfind("\r\n", at);
    return std::pair<std::size_t, std::size_t>(before == std::string::npos ? 0 : before + 2, end);
}

// Whether the notes' lines `fresh` hold every one of `lines`: then they
// are taken from it (one each), else it stays as it was.
bool take_lines(std::vector<std::string>& fresh, const std::vector<std::string>& lines)
{
    std::vector<std::string> rest = fresh;
    for (const std::string& l : lines) {
        const auto it = std::find(rest.begin(), rest.end(), l);
        if (it == rest.end()) return false;
        rest.erase(it);
    }
    fresh = std::move(rest);
    return true;
}

void patch_notes(const std::vector<Line>& lines, const std::vector<Contribution>& from, const Entry& whole,
                 const Entry& now, bool v21, const std::string& eol, Patch& patch)
{
    std::string notes = now.fields[kNotes];
    // Where the book quotes the card's notes, every line of the card that
    // gave them stands as it is: they are the card's side of the clash.
    const auto quote = quoted_notes(notes, whole.fields[kNotes]);
    if (quote) {
        const std::size_t start = quote->first >= 2 ? quote->first - 2 : quote->first;
        notes.erase(start, quote->second - start);
        if (notes.rfind("\r\n", 0) == 0) notes.erase(0, 2);
        if (notes.empty()) notes = kNoneEntered;
    }
    const bool keepAll = quote.has_value();
    std::vector<std::string> fresh = lines_of(notes);
    // The details: kept where their lines stand as they were; a line whose
    // label still stands with another text changes its property; one gone
    // takes its property with it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == "NOTE" || from[i].noteLines.empty()) continue;
        if (take_lines(fresh, from[i].noteLines)) continue;
        if (keepAll || lines[i].name == "N") continue; // "Also named": N stays as the card has it
        const std::string& old = from[i].noteLines.front();
        const auto colon = old.find(": ");
        if (from[i].noteLines.size() == 1 && colon != std::string::npos) {
            const std::string label = old.substr(0, colon + 2);
            const auto edited = std::find_if(fresh.begin(), fresh.end(), [&](const std::string& l) {
                return l.rfind(label, 0) == 0;
            });
            if (edited != fresh.end()) {
                patch.set(i, detail_line(lines[i], edited->substr(label.size()), v21));
                fresh.erase(edited);
                continue;
            }
        }
        patch.remove(i);
    }
    // The numbers and addresses the "Also:" line names.
    std::vector<std::string> alsoNow;
    for (auto it = fresh.begin(); it != fresh.end();)
        if (is_also_line(*it)) {
            for (std::string& item : also_items(*it)) alsoNow.push_back(std::move(item));
            it = fresh.erase(it);
        } else {
            ++it;
        }
    std::set<std::string> onCard;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const std::string& v : from[i].values) {
            if (v.rfind("Also ", 0) != 0) continue;
            const std::string item = v.substr(5);
            onCard.insert(item);
            const auto it = std::find(alsoNow.begin(), alsoNow.end(), item);
            if (it != alsoNow.end()) alsoNow.erase(it);
            else if (!keepAll && !patch.replaced.count(i)) patch.remove(i);
        }
    // An item the card holds already is not written twice, however often
    // the notes name it (a clash's quote names it again).
    for (const std::string& item : alsoNow) {
        if (!onCard.insert(item).second) continue;
        const std::string v = item_value(item);
        patch.add(looks_like_email(v) ? property_line("EMAIL;TYPE=INTERNET", escaped(v, v21), v21)
                                      : property_line("TEL;TYPE=VOICE", escaped(v, v21), v21));
    }
    // What is left is the card's own note: each NOTE whose lines the book
    // still holds stays byte for byte, one whose lines are gone goes, and
    // the book's lines that no NOTE holds follow the last NOTE that stays.
    std::optional<std::size_t> lastKept, firstGone;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name != "NOTE" || !lines[i].own) continue;
        if (take_lines(fresh, from[i].noteLines) || keepAll) {
            lastKept = i;
        } else {
            if (!firstGone) firstGone = i;
            patch.remove(i);
        }
    }
    if (fresh.empty()) return;
    std::string text;
    for (const std::string& l : fresh) text += (text.empty() ? "" : "\r\n") + l;
    const std::string line = property_line("NOTE", escaped(text, v21), v21);
    if (lastKept) {
        const Line& note = lines[*lastKept];
        const auto appended = appended_note(note, text, v21, eol);
        // Else a NOTE of its own after it, so that both read in this order.
        const std::string_view own = note.raw.substr(0, note.ownBytes);
        patch.setBytes(*lastKept, appended ? *appended
                                           : std::string(own) + (line_end(own).empty() ? eol : "") + with_end(line, eol));
    } else if (firstGone) {
        patch.set(*firstGone, line);
    } else {
        patch.add(line);
    }
}

// Whether the end of the file cut this last line short: it has no line
// end, or its quoted-printable value goes on past the file's end.
bool cut_at_end(const Line& last)
{
    const std::string_view own = last.raw.substr(0, last.ownBytes);
    const std::string_view end = line_end(own);
    if (end.empty()) return true;
    const std::string_view body = own.substr(0, own.size() - end.size());
    return !body.empty() && body.back() == '=' && is_quoted_printable_line(body);
}

} // namespace

bool looks_like_email(const std::string& v)
{
    const auto at = v.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= v.size() || v.find_first_of(" \t") != std::string::npos)
        return false;
    // A colon before the "@" is a URI's scheme ("sip:ann@example.org",
    // "xmpp:", "im:"): an address of its own kind, which no mail program
    // takes; "mailto:" alone is mail.
    const auto colon = v.find(':');
    return colon > at || (starts_with_ci(v, "mailto:") && colon == 6 && at > 7);
}

CardReading card_entry(const std::string& text, ImportOptions options)
{
    CardReading out;
    options.format = ImportOptions::Format::Vcard;
    options.maxEntries = 64;
    // Whatever the card holds, the reading of a folder goes on: what stops
    // this card is said of it, and the card is left out.
    try {
        const Reading reading = read_contacts(text, options);
        ImportReport report = to_entries(reading, options);
        if (!report.unstorable.empty()) {
            out.problem = report.unstorable.front() + "; it was left as it is (--skip-unstorable or "
                                                      "--replace-unstorable takes it)";
            return out;
        }
        if (report.entries.empty()) {
            out.problem = "it holds no contact the book can take";
            return out;
        }
        if (report.entries.size() > 1)
            out.notices.push_back("it holds " + std::to_string(report.entries.size()) +
                                  " cards; the first is taken, the others left in the file");
        // What the book leaves out of a card stays in the card: no word of it.
        for (std::string& n : report.notices)
            if (n.find("left out on purpose") == std::string::npos) out.notices.push_back(std::move(n));
        out.entry = std::move(report.entries.front());
    } catch (const ImportError& e) {
        out.problem = e.what();
    } catch (const TooWide& e) {
        out.problem = e.what;
    } catch (const std::bad_alloc&) {
        out.problem = "it needs more memory than one card may take";
    } catch (const std::exception& e) {
        out.problem = std::string("it cannot be read (") + e.what() + ")";
    }
    // A reader's refusal says what the import writes; a card is left as it is.
    const std::string nothing = "; nothing was written";
    if (out.problem.ends_with(nothing))
        out.problem.replace(out.problem.size() - nothing.size(), nothing.size(), "; it was left as it is");
    return out;
}

std::string new_card(const Entry& e, const std::string& uid, const std::string& rev)
{
    std::string card = to_vcard_card(e, uid);
    if (!rev.empty()) card.insert(card.size() - std::string_view("END:VCARD\r\n").size(), "REV:" + rev + "\r\n");
    return card;
}

std::string patch_card(const std::string& original, const Entry& was, const Entry& now, const std::string& rev,
                       const ImportOptions& options)
{
    const CardReading read = card_entry(original, options);
    if (!read.entry) return new_card(now, card_property(original, "UID"), rev);
    const Entry& whole = *read.entry;
    const std::vector<Line> lines = card_lines(original);
    const std::string eol = card_line_end(original);
    const bool v21 = trim(card_property(original, "VERSION")) == "2.1";
    const std::vector<Contribution> from = contributions(lines, whole, options, eol);
    const MergeRules exact;
    Patch patch;
    patch.eol = eol;
    auto changed = [&](std::size_t k) { return !exact.same(k, was.fields[k], now.fields[k]); };

    if (changed(kName)) {
        bool fn = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].own) continue;
            if (lines[i].name == "FN" && !fn) {
                patch.set(i, property_line(head_of(lines[i].logical), escaped(now.fields[kName], v21), v21));
                fn = true;
            } else if (lines[i].name == "N" && name_key(composed_name(lines[i], v21)) == name_key(was.fields[kName])) {
                patch.set(i, n_line(lines[i], now.fields[kName], v21));
            }
        }
        if (!fn) patch.add(property_line("FN", escaped(now.fields[kName], v21), v21));
    }
    for (std::size_t k = 1; k < kNotes; ++k) {
        if (!changed(k)) continue;
        const std::string& old = whole.fields[k];
        std::optional<std::size_t> source;
        for (std::size_t i = 0; i < lines.size() && !source && !is_unset(old); ++i)
            if (!patch.replaced.count(i) && std::find(from[i].values.begin(), from[i].values.end(), old) != from[i].values.end())
                source = i;
        const std::string& v = now.fields[k];
        if (source && is_unset(v)) patch.remove(*source);
        else if (source) patch.set(*source, value_line(lines[*source], v, v21));
        else if (!is_unset(v)) patch.add(new_value_line(k, v, v21));
    }
    if (changed(kNotes)) patch_notes(lines, from, whole, now, v21, eol, patch);

    // REV says when the card last changed.
    if (!rev.empty()) {
        bool had = false;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].own && lines[i].name == "REV" && !had) {
                patch.set(i, "REV:" + rev + "\r\n");
                had = true;
            }
        if (!had) patch.add("REV:" + rev + "\r\n");
    }

    std::string out;
    std::optional<std::size_t> end;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].name == "END" && lines[i].own) {
            end = i;
            break;
        }
    // A card the file ends inside takes the new lines before a last line
    // the end of the file cut short, which stays cut (and left out).
    if (!end && !lines.empty() && cut_at_end(lines.back())) end = lines.size() - 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (end && i == *end)
            for (const std::string& a : patch.added) out += a;
        const auto it = patch.replaced.find(i);
        if (it == patch.replaced.end()) {
            out += lines[i].raw;
            if (line_end(lines[i].raw).empty() && (i + 1 < lines.size() || (!end && !patch.added.empty()))) out += eol;
        } else {
            // What replaces a line ends as the card's lines do; the blank
            // lines after it stay.
            out += it->second;
            out += lines[i].raw.substr(lines[i].ownBytes);
        }
    }
    if (!end)
        for (const std::string& a : patch.added) out += a;
    // A card read as one that lost its BEGIN line gets it back when it is
    // written again, so that its first line need not be one that says
    // "vCard" (unless the first line left starts with a space, which would
    // fold it into the BEGIN: such a card reads as before without one; the
    // patch may have taken away the line the original began with).
    const bool lostBegin = !looks_like_vcard(original) && looks_like_damaged_vcard(original);
    if (patch.replaced.empty() && patch.added.empty()) return out;
    if (lostBegin && !out.empty() && out.front() != ' ' && out.front() != '\t') out.insert(0, "BEGIN:VCARD" + eol);
    // A card that changes is written CR LF throughout, as RFC 6350 writes
    // cards: the folder's copy has most likely lost the CRs the server keeps
    // (vdirsyncer's copies come from XML replies, whose parsers make every
    // CR LF an LF), and the server then holds the lines the book did not
    // change as the same bytes it had.
    return with_crlf_line_ends(out);
}

} // namespace zarnu::contacts::detail
