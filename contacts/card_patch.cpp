// A card kept in step with its entry: a change in the book changes only the
// properties the changed fields came from, each with its own group and
// parameters; every other line of the card stays byte for byte. Where each
// field and each line of the notes came from is found by the reading
// itself: the card is read again without one property at a time, and what
// goes missing is that property's.
#include <algorithm>
#include <array>
#include <map>
#include <set>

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
// continuation lines and its line ending).
struct CardLine {
    std::string raw;
    std::string logical;
    std::string name; // upper case, without a group
    int depth = 0;    // 1: a property of the card itself
};

bool is_qp(const std::string& logical)
{
    const auto colon = logical.find(':');
    return colon != std::string::npos && lower(logical.substr(0, colon)).find("quoted-printable") != std::string::npos;
}

std::vector<CardLine> card_lines(std::string_view text)
{
    std::vector<CardLine> out;
    std::size_t at = 0;
    int depth = 0;
    auto physical = [&](std::string_view& line, std::string_view& raw) {
        const std::size_t start = at;
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(start, end - start);
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        raw = text.substr(start, at - start);
    };
    while (at < text.size()) {
        std::string_view line, raw;
        physical(line, raw);
        CardLine l;
        l.raw.assign(raw);
        l.logical.assign(line);
        for (;;) {
            if (at >= text.size()) break;
            const char next = text[at];
            const bool folded = next == ' ' || next == '\t';
            const bool soft = !l.logical.empty() && l.logical.back() == '=' && is_qp(l.logical);
            if (!folded && !soft) break;
            physical(line, raw);
            l.raw.append(raw);
            if (soft) {
                l.logical.pop_back();
                l.logical.append(line);
            } else {
                l.logical.append(line.substr(1));
            }
        }
        if (trim(l.logical).empty()) {
            if (!out.empty()) out.back().raw += l.raw; // a blank line stays with the one before
            else out.push_back(std::move(l));
            continue;
        }
        l.name = l.logical.find(':') == std::string::npos ? std::string() : parse_property(l.logical).name;
        const std::string value = l.name.empty() ? std::string() : lower(trim(parse_property(l.logical).value));
        if (l.name == "BEGIN" && value == "vcard") l.depth = ++depth;
        else if (l.name == "END" && value == "vcard") l.depth = depth--;
        else l.depth = depth;
        out.push_back(std::move(l));
    }
    return out;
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

std::string joined(const std::vector<CardLine>& lines, std::size_t skip)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (i != skip) out += lines[i].raw;
    return out;
}

std::vector<Contribution> contributions(const std::vector<CardLine>& lines, const Entry& whole,
                                        const ImportOptions& options)
{
    std::vector<Contribution> out(lines.size());
    const auto values = values_of(whole);
    const auto notes = note_lines_but_also(whole);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].depth != 1 || structural(lines[i].name) || lines[i].name == "FN") continue;
        const CardReading without = card_entry(joined(lines, i), options);
        if (!without.entry) continue;
        out[i].values = missing(values, values_of(*without.entry));
        out[i].noteLines = missing(notes, note_lines_but_also(*without.entry));
    }
    return out;
}

// The head of a property line (its group, name and parameters) without
// the encodings of its old value.
std::string head_of(const std::string& logical, bool v21)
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
        const bool encoding = from > 0 && (l.rfind("encoding=", 0) == 0 || l.rfind("charset=", 0) == 0 ||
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
    (void)v21;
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
std::string detail_line(const CardLine& line, const std::string& text, bool v21)
{
    const Property p = parse_property(line.logical);
    const std::string head = head_of(line.logical, v21);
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
    const std::string head = k == kOther && looks_like_email(v) ? "EMAIL;TYPE=INTERNET" : kFieldProperties[k];
    return property_line(head, escaped(v, v21), v21);
}

// The value of a TEL or EMAIL line replaced, its head kept; a "tel:" or
// "mailto:" form stays one.
std::string value_line(const CardLine& line, const std::string& v, bool v21)
{
    const Property p = parse_property(line.logical);
    std::string prefix;
    const std::string old = trim(p.value);
    if (starts_with_ci(old, "tel:")) prefix = old.substr(0, 4);
    else if (starts_with_ci(old, "mailto:")) prefix = old.substr(0, 7);
    return property_line(head_of(line.logical, v21), prefix + escaped(v, v21), v21);
}

// N's names joined as a name is: given, middle and family.
std::string composed_name(const CardLine& line, bool v21)
{
    const Property p = parse_property(line.logical);
    const auto parts = split_structured(p.value, ';');
    auto part = [&](std::size_t k) { return k < parts.size() ? trim(unescape(parts[k], v21, true)) : std::string(); };
    std::string out;
    for (const std::string& s : {part(1), part(2), part(0)})
        if (!s.empty()) out += (out.empty() ? "" : " ") + s;
    return out;
}

std::string n_line(const CardLine& line, const std::string& name, bool v21)
{
    const auto [family, given] = vcard_name_parts(name);
    return property_line(head_of(line.logical, v21), escaped(family, v21, true) + ";" + escaped(given, v21, true) + ";;;",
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

struct Patch {
    std::map<std::size_t, std::string> replaced; // line -> its new bytes ("" removes it)
    std::vector<std::string> added;              // new lines, before the card's END
    void remove(std::size_t i) { replaced[i].clear(); }
};

void patch_notes(const std::vector<CardLine>& lines, const std::vector<Contribution>& from, const Entry& was,
                 const Entry& now, bool v21, Patch& patch)
{
    std::vector<std::string> fresh = lines_of(now.fields[kNotes]);
    // The details: kept where their lines stand as they were; a line whose
    // label still stands with another text changes its property; one gone
    // takes its property with it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == "NOTE" || from[i].noteLines.empty()) continue;
        std::vector<std::string> rest = fresh;
        bool whole = true;
        for (const std::string& l : from[i].noteLines) {
            const auto it = std::find(rest.begin(), rest.end(), l);
            if (it == rest.end()) {
                whole = false;
                break;
            }
            rest.erase(it);
        }
        if (whole) {
            fresh = std::move(rest);
            continue;
        }
        if (lines[i].name == "N") continue; // "Also named": N stays as the card has it
        const std::string& old = from[i].noteLines.front();
        const auto colon = old.find(": ");
        if (from[i].noteLines.size() == 1 && colon != std::string::npos) {
            const std::string label = old.substr(0, colon + 2);
            const auto edited = std::find_if(fresh.begin(), fresh.end(), [&](const std::string& l) {
                return l.rfind(label, 0) == 0;
            });
            if (edited != fresh.end()) {
                patch.replaced[i] = detail_line(lines[i], edited->substr(label.size()), v21);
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
    std::vector<std::string> alsoWas;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const std::string& v : from[i].values) {
            if (v.rfind("Also ", 0) != 0) continue;
            const std::string item = v.substr(5);
            alsoWas.push_back(item);
            const auto it = std::find(alsoNow.begin(), alsoNow.end(), item);
            if (it != alsoNow.end()) alsoNow.erase(it);
            else if (!patch.replaced.count(i)) patch.remove(i);
        }
    for (const std::string& item : alsoNow) {
        const std::string v = item_value(item);
        patch.added.push_back(looks_like_email(v) ? property_line("EMAIL;TYPE=INTERNET", escaped(v, v21), v21)
                                                  : property_line("TEL;TYPE=VOICE", escaped(v, v21), v21));
    }
    // What is left is the card's own note.
    std::vector<std::string> own;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].name == "NOTE" && lines[i].depth == 1)
            own.insert(own.end(), from[i].noteLines.begin(), from[i].noteLines.end());
    (void)was;
    if (fresh == own) return;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].name == "NOTE" && lines[i].depth == 1) {
            if (!first) first = i;
            patch.remove(i);
        }
    if (fresh.empty()) return;
    std::string text;
    for (const std::string& l : fresh) text += (text.empty() ? "" : "\n") + l;
    const std::string line = property_line("NOTE", escaped(text, v21), v21);
    if (first) patch.replaced[*first] = line;
    else patch.added.push_back(line);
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
    }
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
    const std::vector<CardLine> lines = card_lines(original);
    const bool v21 = trim(card_property(original, "VERSION")) == "2.1";
    const std::vector<Contribution> from = contributions(lines, whole, options);
    const MergeRules exact;
    Patch patch;
    auto changed = [&](std::size_t k) { return !exact.same(k, was.fields[k], now.fields[k]); };

    if (changed(kName)) {
        bool fn = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].depth != 1) continue;
            if (lines[i].name == "FN" && !fn) {
                patch.replaced[i] = property_line(head_of(lines[i].logical, v21), escaped(now.fields[kName], v21), v21);
                fn = true;
            } else if (lines[i].name == "N" && name_key(composed_name(lines[i], v21)) == name_key(was.fields[kName])) {
                patch.replaced[i] = n_line(lines[i], now.fields[kName], v21);
            }
        }
        if (!fn) patch.added.push_back(property_line("FN", escaped(now.fields[kName], v21), v21));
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
        else if (source) patch.replaced[*source] = value_line(lines[*source], v, v21);
        else if (!is_unset(v)) patch.added.push_back(new_value_line(k, v, v21));
    }
    if (changed(kNotes)) patch_notes(lines, from, was, now, v21, patch);

    // REV says when the card last changed.
    if (!rev.empty()) {
        bool had = false;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].depth == 1 && lines[i].name == "REV" && !had) {
                patch.replaced[i] = "REV:" + rev + "\r\n";
                had = true;
            }
        if (!had) patch.added.push_back("REV:" + rev + "\r\n");
    }

    std::string out;
    std::optional<std::size_t> end;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].name == "END" && lines[i].depth == 1) {
            end = i;
            break;
        }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (end && i == *end)
            for (const std::string& a : patch.added) out += a;
        const auto it = patch.replaced.find(i);
        if (it == patch.replaced.end()) {
            out += lines[i].raw;
            if (!lines[i].raw.empty() && lines[i].raw.back() != '\n') out += "\r\n";
        } else {
            out += it->second;
        }
    }
    if (!end)
        for (const std::string& a : patch.added) out += a;
    return out;
}

} // namespace zarnu::contacts::detail
