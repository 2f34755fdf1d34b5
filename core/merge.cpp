#include "core/merge.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>

#include "core/utf8.hpp"

namespace zarnu {

bool is_unset(const std::string& value) { return value.empty() || value == kNoneEntered; }

std::string name_key(const std::string& name)
{
    const auto lower = [](char32_t c) -> char32_t {
        if (c >= U'A' && c <= U'Z') return c + 32;
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32; // À..Þ
        switch (c) {
        case 0x152: return 0x153; // Œ
        case 0x160: return 0x161; // Š
        case 0x17D: return 0x17E; // Ž
        case 0x178: return 0xFF;  // Ÿ
        default: return c;
        }
    };
    std::string out;
    bool space = false;
    for (char32_t c : to_u32(name)) {
        if (c == U' ' || c == U'\t' || c == 0xA0 || c == U'\r' || c == U'\n') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        append_utf8(out, lower(c));
    }
    return out;
}

std::string entry_key(const Entry& e)
{
    std::string key;
    for (const std::string& f : e.fields) {
        const std::size_t n = is_unset(f) ? 0 : f.size();
        key += std::to_string(n) + ':';
        if (n) key += f;
    }
    return key;
}

bool MergeRules::same(std::size_t field, const std::string& a, const std::string& b) const
{
    const bool ua = is_unset(a), ub = is_unset(b);
    if (ua || ub) return ua && ub;
    if (a == b) return true;
    return sameValue && sameValue(field, a, b);
}

bool MergeRules::sameEntry(const Entry& a, const Entry& b) const
{
    for (std::size_t k = 0; k < kEntryFields; ++k)
        if (!same(k, a.fields[k], b.fields[k])) return false;
    return true;
}

namespace {

std::string content(const Entry& e) { return entry_key(e); }
std::string name_of(const Entry& e) { return name_key(e.fields[0]); }
// The values under the name, when there are any: a rename keeps them.
std::string values_of(const Entry& e)
{
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (!is_unset(e.fields[k])) {
            Entry values = e;
            values.fields[0].clear();
            return entry_key(values);
        }
    return {};
}

// Positions by a key, in order, each taken once: a book may hold the same
// entry twice, and matching large books must not compare every pair.
class Buckets {
public:
    template <typename Key>
    Buckets(const EntryTable& t, const std::vector<std::size_t>& positions, Key key)
    {
        for (std::size_t p : positions)
            if (std::string k = key(t[p]); !k.empty()) byKey_[std::move(k)].push_back(p);
    }
    std::optional<std::size_t> take(const std::string& key)
    {
        if (key.empty()) return std::nullopt;
        const auto it = byKey_.find(key);
        if (it == byKey_.end() || it->second.empty()) return std::nullopt;
        const std::size_t p = it->second.front();
        it->second.pop_front();
        return p;
    }
    std::deque<std::size_t>* find(const std::string& key)
    {
        const auto it = byKey_.find(key);
        return it == byKey_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, std::deque<std::size_t>> byKey_;
};

// A line of the notes for a value of the other side's.
void note_clashes(Entry& e, const std::vector<std::string>& clashes, const MergeRules& rules)
{
    if (clashes.empty()) return;
    std::string& notes = e.fields[kEntryFields - 1];
    if (is_unset(notes)) notes.clear();
    for (const std::string& c : clashes) {
        const std::string line = "From " + rules.otherSide + ": " + c;
        if (notes.find(line) != std::string::npos) continue; // said already
        if (!notes.empty()) notes += "\r\n";
        notes += line;
    }
}

// Whether `value` (of field `field`) is held by any value field of `e`.
bool holds(const Entry& e, std::size_t field, const std::string& value, const MergeRules& rules)
{
    for (std::size_t k = 1; k + 1 < kEntryFields; ++k)
        if (rules.same(field, e.fields[k], value)) return true;
    return false;
}

} // namespace

Correspondence correspond(const EntryTable& base, const EntryTable& side)
{
    using Fate = Correspondence::Fate;
    Correspondence s;
    s.fate.assign(base.size(), Fate::Removed);
    s.to.assign(base.size(), std::nullopt);
    s.from.assign(side.size(), std::nullopt);
    const auto unmatched = [&] {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < side.size(); ++i)
            if (!s.from[i]) out.push_back(i);
        return out;
    };
    // The same content, then the same name, then the same values under a
    // new name: each stage among the entries the stages before left.
    const auto stage = [&](auto key, Fate fate) {
        Buckets buckets(side, unmatched(), key);
        for (std::size_t b = 0; b < base.size(); ++b) {
            if (s.to[b]) continue;
            if (const auto i = buckets.take(key(base[b]))) {
                s.fate[b] = fate;
                s.to[b] = i;
                s.from[*i] = b;
            }
        }
    };
    stage([](const Entry& e) { return content(e); }, Fate::Kept);
    stage(name_of, Fate::Edited);
    stage(values_of, Fate::Edited);
    return s;
}

FieldMerge merge_fields(const Entry& base, const Entry& ours, const Entry& theirs, const MergeRules& rules)
{
    FieldMerge m{ours, {}};
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        const std::string& b = base.fields[k];
        const std::string& o = ours.fields[k];
        const std::string& t = theirs.fields[k];
        if (rules.same(k, o, t) || rules.same(k, t, b)) continue; // theirs did nothing new here
        if (rules.same(k, o, b)) {
            m.entry.fields[k] = t; // only theirs changed it
            continue;
        }
        if (!is_unset(t)) m.clashes.push_back(std::string(kEntryFieldNames[k]) + " " + t);
    }
    note_clashes(m.entry, m.clashes, rules);
    return m;
}

FieldMerge merge_pair(const Entry& ours, const Entry& theirs, const MergeRules& rules)
{
    FieldMerge m{ours, {}};
    constexpr std::size_t kNotes = kEntryFields - 1;
    for (std::size_t k = 1; k < kNotes; ++k) {
        const std::string& t = theirs.fields[k];
        // Held by ours as it was: the same number in two of theirs' fields
        // goes to both.
        if (is_unset(t) || holds(ours, k, t, rules)) continue;
        if (is_unset(m.entry.fields[k])) m.entry.fields[k] = t;
        else m.clashes.push_back(std::string(kEntryFieldNames[k]) + " " + t);
    }
    const std::string& t = theirs.fields[kNotes];
    std::string& o = m.entry.fields[kNotes];
    if (!is_unset(t) && o.find(t) == std::string::npos) {
        if (is_unset(o)) o = t;
        else m.clashes.push_back(std::string(kEntryFieldNames[kNotes]) + " " + t);
    }
    note_clashes(m.entry, m.clashes, rules);
    return m;
}

std::vector<std::string> clashes_between(const Entry& a, const Entry& b, const MergeRules& rules)
{
    std::vector<std::string> out;
    for (std::size_t k = 1; k + 1 < kEntryFields; ++k) {
        const std::string& x = a.fields[k];
        const std::string& y = b.fields[k];
        if (is_unset(x) || is_unset(y) || rules.same(k, x, y)) continue;
        if (holds(a, k, y, rules) || holds(b, k, x, rules)) continue; // the same values, in other fields
        std::string clash = kEntryFieldNames[k];
        clash += " ";
        clash += y;
        clash += " (the entry has ";
        clash += x;
        clash += ")";
        out.push_back(std::move(clash));
    }
    return out;
}

PeopleMatcher::PeopleMatcher(const EntryTable& rows, const MergeRules& rules, Mode mode)
    : rows_(rows), rules_(rules), mode_(mode)
{
    taken_.assign(rows.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) index(r);
}

PeopleMatcher::PeopleMatcher(const EntryTable& rows, const std::vector<std::size_t>& positions,
                             const MergeRules& rules, Mode mode)
    : rows_(rows), rules_(rules), mode_(mode)
{
    taken_.assign(rows.size(), true);
    for (const std::size_t r : positions) {
        taken_[r] = false;
        index(r);
    }
}

void PeopleMatcher::index(std::size_t row)
{
    byContent_[content(rows_[row])].rows.push_back(row);
    byName_[name_of(rows_[row])].rows.push_back(row);
}

void PeopleMatcher::unindex(Bucket& bucket, std::size_t row)
{
    const auto it = std::find(bucket.rows.begin(), bucket.rows.end(), row);
    if (it == bucket.rows.end()) return;
    if (static_cast<std::size_t>(it - bucket.rows.begin()) < bucket.front) --bucket.front;
    bucket.rows.erase(it);
}

void PeopleMatcher::take(std::size_t row)
{
    if (mode_ == Mode::OneToOne) taken_[row] = true;
}

std::optional<std::size_t> PeopleMatcher::sameContent(const Entry& e)
{
    const auto it = byContent_.find(content(e));
    if (it == byContent_.end()) return std::nullopt;
    Bucket& b = it->second;
    while (b.front < b.rows.size() && !free(b.rows[b.front])) ++b.front;
    if (b.front == b.rows.size()) return std::nullopt;
    const std::size_t row = b.rows[b.front];
    take(row);
    return row;
}

PeopleMatcher::Match PeopleMatcher::find(const Entry& e)
{
    Match m;
    if (const auto row = sameContent(e)) {
        m.row = row;
        m.sameContent = true;
        return m;
    }
    const auto it = byName_.find(name_of(e));
    if (it == byName_.end()) return m;
    Bucket& b = it->second;
    while (b.front < b.rows.size() && !free(b.rows[b.front])) ++b.front;
    for (std::size_t i = b.front; i < b.rows.size(); ++i) {
        const std::size_t row = b.rows[i];
        if (!free(row)) continue;
        if (clashes_between(rows_[row], e, rules_).empty()) {
            m.row = row;
            take(row);
            return m;
        }
        if (!m.clashing) m.clashing = row;
    }
    if (mode_ == Mode::OneToOne && !m.clashing) {
        // Another took the one that fits, for the summary's word: a few
        // looked at, so that a name a thousand entries share costs no more.
        constexpr std::size_t kLooked = 16;
        for (std::size_t i = 0, looked = 0; i < b.rows.size() && looked < kLooked; ++i) {
            if (free(b.rows[i])) continue;
            ++looked;
            if (clashes_between(rows_[b.rows[i]], e, rules_).empty()) {
                m.taken = b.rows[i];
                break;
            }
        }
    }
    return m;
}

void PeopleMatcher::changed(std::size_t row, const Entry& before)
{
    if (const auto it = byContent_.find(content(before)); it != byContent_.end()) unindex(it->second, row);
    byContent_[content(rows_[row])].rows.push_back(row);
    if (name_of(before) != name_of(rows_[row])) {
        if (const auto it = byName_.find(name_of(before)); it != byName_.end()) unindex(it->second, row);
        byName_[name_of(rows_[row])].rows.push_back(row);
    }
}

void PeopleMatcher::added(std::size_t row)
{
    if (taken_.size() <= row) taken_.resize(row + 1, true);
    taken_[row] = false;
    index(row);
}

Pairing pair_people(const EntryTable& aTable, const std::vector<std::size_t>& a, const EntryTable& bTable,
                    const std::vector<std::size_t>& b, const MergeRules& rules)
{
    Pairing out;
    out.partner.assign(a.size(), std::nullopt);
    std::unordered_map<std::size_t, std::size_t> positionOf; // b's table index -> position in b
    for (std::size_t j = 0; j < b.size(); ++j) positionOf[b[j]] = j;
    PeopleMatcher people(bTable, b, rules, PeopleMatcher::Mode::OneToOne);
    // Every exact pair first, so that no name takes an entry another holds
    // exactly; then the names.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (const auto j = people.sameContent(aTable[a[i]])) out.partner[i] = positionOf[*j];
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (out.partner[i]) continue;
        const PeopleMatcher::Match m = people.find(aTable[a[i]]);
        if (m.row) out.partner[i] = positionOf[*m.row];
        else if (m.clashing) out.apart.push_back({a[i], *m.clashing, clashes_between(aTable[a[i]], bTable[*m.clashing], rules)});
    }
    return out;
}

MergeOutcome merge_entries(const EntryTable& base, const EntryTable& ours, const EntryTable& theirs,
                           const MergeRules& rules)
{
    using Fate = Correspondence::Fate;
    const Correspondence mine = correspond(base, ours);
    const Correspondence other = correspond(base, theirs);
    MergeOutcome out;
    auto name = [](const Entry& e) { return e.fields[0]; };
    auto put = [&](const Entry& e, std::optional<std::size_t> from) {
        out.entries.push_back(e);
        out.fromOurs.push_back(from);
    };
    std::vector<bool> theirsUsed(theirs.size(), false);
    std::vector<std::size_t> rowOf(ours.size(), 0); // ours' row -> result row
    std::vector<std::size_t> addedHere;

    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!mine.from[i]) { // added here
            rowOf[i] = out.entries.size();
            addedHere.push_back(i);
            put(ours[i], i);
            continue;
        }
        const std::size_t b = *mine.from[i];
        const Fate there = other.fate[b];
        const std::optional<std::size_t> t = other.to[b];
        if (t) theirsUsed[*t] = true;
        if (mine.fate[b] == Fate::Kept) {
            if (there == Fate::Kept) {
                put(ours[i], i);
            } else if (there == Fate::Edited) {
                put(theirs[*t], i);
                out.changed.push_back(name(theirs[*t]));
            } else {
                out.removed.push_back(name(ours[i]));
            }
            continue;
        }
        // Edited here.
        if (there == Fate::Removed) {
            put(ours[i], i);
            out.kept.push_back(name(ours[i]));
        } else if (there == Fate::Edited) {
            const FieldMerge m = merge_fields(base[b], ours[i], theirs[*t], rules);
            put(m.entry, i);
            if (!m.clashes.empty()) out.both.push_back(name(m.entry));
            else if (!(m.entry == ours[i])) out.changed.push_back(name(m.entry));
        } else {
            put(ours[i], i);
        }
    }
    // Removed here, changed there: the change stays.
    for (std::size_t b = 0; b < base.size(); ++b)
        if (mine.fate[b] == Fate::Removed && other.fate[b] == Fate::Edited) {
            put(theirs[*other.to[b]], std::nullopt);
            out.kept.push_back(name(theirs[*other.to[b]]));
        }
    // Added there: one person with an entry added here is merged into it.
    std::vector<std::size_t> addedThere;
    for (std::size_t t = 0; t < theirs.size(); ++t)
        if (!other.from[t] && !theirsUsed[t]) addedThere.push_back(t);
    const Pairing pairs = pair_people(ours, addedHere, theirs, addedThere, rules);
    std::vector<bool> paired(addedThere.size(), false);
    for (std::size_t p = 0; p < addedHere.size(); ++p) {
        if (!pairs.partner[p]) continue;
        paired[*pairs.partner[p]] = true;
        const std::size_t i = addedHere[p];
        const FieldMerge m = merge_pair(ours[i], theirs[addedThere[*pairs.partner[p]]], rules);
        if (m.entry == ours[i]) continue;
        out.entries[rowOf[i]] = m.entry;
        (m.clashes.empty() ? out.changed : out.both).push_back(name(m.entry));
    }
    for (const Pairing::Apart& a : pairs.apart) out.apart.push_back(name(ours[a.a]));
    for (std::size_t p = 0; p < addedThere.size(); ++p) {
        if (paired[p]) continue;
        put(theirs[addedThere[p]], std::nullopt);
        out.added.push_back(name(theirs[addedThere[p]]));
    }
    return out;
}

std::string describe_merge(const MergeOutcome& m)
{
    auto list = [](const std::vector<std::string>& names) {
        std::string s;
        const std::size_t shown = std::min<std::size_t>(names.size(), 10);
        for (std::size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + names[i];
        if (names.size() > shown) s += " and " + std::to_string(names.size() - shown) + " more";
        return s;
    };
    std::string text = "This phone book was changed by another program since it was opened. Its changes were "
                       "kept with yours:";
    auto line = [&](const std::vector<std::string>& names, const char* what) {
        if (!names.empty()) text += "\r\n" + std::string(what) + " (" + std::to_string(names.size()) + "): " + list(names);
    };
    line(m.added, "Added there");
    line(m.removed, "Removed there");
    line(m.changed, "Changed there");
    line(m.kept, "Changed on one side and removed on the other, so kept");
    line(m.both, "Changed on both sides: where both changed a field, yours stays and the other program's is in "
                 "the notes");
    line(m.apart, "Added on both sides under one name with other values, so both kept");
    return text;
}

} // namespace zarnu
