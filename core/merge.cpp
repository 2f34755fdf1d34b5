#include "core/merge.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

#include "core/utf8.hpp"

namespace zarnu {

bool is_unset(const std::string& value) { return value.empty() || value == kNoneEntered; }

namespace {

// Lower case, ASCII and the Latin letters of Windows-1252.
char32_t lower_letter(char32_t c)
{
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32; // À..Þ
    switch (c) {
    case 0x152: return 0x153; // Œ
    case 0x160: return 0x161; // Š
    case 0x17D: return 0x17E; // Ž
    case 0x178: return 0xFF;  // Ÿ
    default: return c;
    }
}

} // namespace

std::string name_key(const std::string& name)
{
    const auto lower = lower_letter;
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

// The hash of the keys: a word at a time where it can, mixed so that
// every bit of a word reaches every bit of the result. Only in memory,
// never stored, and compared again whole where two agree.
constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h = (h ^ v) * kMul;
    return h ^ (h >> 32);
}

std::uint64_t finish(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h == 0 ? 1 : h; // 0 is no key
}

std::uint64_t bytes_hash(std::uint64_t h, std::string_view bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + i, 8);
        h = mix(h, w);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i < bytes.size(); ++i, ++k) tail |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * k);
    return mix(h, tail ^ (std::uint64_t{bytes.size()} << 56));
}

// Field `k` as the content key takes it: unset alike.
bool same_field(const std::string& a, const std::string& b)
{
    const bool ua = is_unset(a);
    return ua ? is_unset(b) : !is_unset(b) && a == b;
}

// The fields from `first` on, hashed as the content key holds them; 0 when
// `needValue` and none of them holds a value.
std::uint64_t fields_hash(const Entry& e, std::size_t first, bool needValue)
{
    std::uint64_t h = first;
    bool any = false;
    for (std::size_t k = first; k < kEntryFields; ++k) {
        const std::string& f = e.fields[k];
        if (is_unset(f)) {
            h = mix(h, 0x5ull + k);
        } else {
            any = true;
            h = bytes_hash(mix(h, k), f);
        }
    }
    return needValue && !any ? 0 : finish(h);
}

// name_key's text, hashed as it is made, without making it.
std::uint64_t name_hash(const std::string& name)
{
    std::uint64_t h = 0x2545F4914F6CDD1Dull;
    std::size_t length = 0;
    const auto put = [&](char32_t c) {
        char bytes[4];
        std::size_t n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else {
            std::string u;
            append_utf8(u, c);
            for (const char b : u) bytes[n++] = b;
        }
        for (std::size_t k = 0; k < n; ++k) h = (h ^ static_cast<unsigned char>(bytes[k])) * 0x100000001b3ull;
        length += n;
    };
    bool space = false;
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = next_code_point(name, i);
        if (c == U' ' || c == U'\t' || c == 0xA0 || c == U'\r' || c == U'\n') {
            space = length > 0;
            continue;
        }
        if (space) put(U' ');
        space = false;
        put(lower_letter(c));
    }
    return length == 0 ? 0 : finish(h);
}

// Positions of a table by one of their keys, in order, each taken once: a
// book may hold the same entry twice, and matching large books must not
// compare every pair. Open addressing on the key's hash; the rows of one
// hash chained in their order, the head moved past those taken.
class KeyIndex {
public:
    KeyIndex(const std::vector<std::size_t>& positions, const std::function<std::uint64_t(std::size_t)>& keyOf)
    {
        std::size_t slots = 8;
        while (slots < positions.size() * 2) slots *= 2;
        mask_ = slots - 1;
        hash_.assign(slots, 0);
        head_.assign(slots, kNone);
        next_.assign(positions.size(), kNone);
        row_ = positions;
        for (std::size_t p = positions.size(); p-- > 0;) {
            const std::uint64_t k = keyOf(positions[p]);
            if (k == 0) continue;
            const std::size_t s = slot(k);
            hash_[s] = k;
            next_[p] = head_[s];
            head_[s] = static_cast<std::uint32_t>(p);
        }
    }

    // The first position of key `k` that is `free` and the `same` key.
    template <class Free, class Same>
    std::optional<std::size_t> take(std::uint64_t k, Free free, Same same)
    {
        if (k == 0) return std::nullopt;
        const std::size_t s = slot(k);
        std::uint32_t& head = head_[s];
        while (head != kNone && !free(row_[head])) head = next_[head];
        for (std::uint32_t p = head; p != kNone; p = next_[p])
            if (free(row_[p]) && same(row_[p])) return row_[p];
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::size_t slot(std::uint64_t k) const
    {
        std::size_t s = static_cast<std::size_t>(k ^ (k >> 29)) & mask_;
        while (hash_[s] != 0 && hash_[s] != k) s = (s + 1) & mask_;
        return s;
    }
    std::size_t mask_ = 0;
    std::vector<std::uint64_t> hash_; // by slot; 0: free
    std::vector<std::uint32_t> head_; // by slot: the first position of that hash not known taken
    std::vector<std::uint32_t> next_; // by position: the next of the same hash
    std::vector<std::size_t> row_;    // by position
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

std::uint64_t RowKeys::hash(Kind kind, const Entry& e)
{
    switch (kind) {
    case Content: return fields_hash(e, 0, false);
    case Name: return name_hash(e.fields[0]);
    case Values: return fields_hash(e, 1, true);
    }
    return 0;
}

bool RowKeys::same(Kind kind, const Entry& a, const Entry& b)
{
    switch (kind) {
    case Name: return name_key(a.fields[0]) == name_key(b.fields[0]);
    case Content:
    case Values:
        for (std::size_t k = kind == Content ? 0 : 1; k < kEntryFields; ++k)
            if (!same_field(a.fields[k], b.fields[k])) return false;
        return true;
    }
    return false;
}

std::uint64_t RowKeys::key(Kind kind, std::size_t row)
{
    std::vector<std::uint64_t>& keys = keys_[kind];
    std::vector<std::uint8_t>& known = known_[kind];
    if (row >= keys.size()) {
        keys.resize(rows_.size(), 0);
        known.resize(rows_.size(), 0);
    }
    if (!known[row]) {
        keys[row] = hash(kind, rows_.row(row, scratch_));
        known[row] = 1;
    }
    return keys[row];
}

Correspondence correspond(const EntryTable& base, const EntryTable& side)
{
    const TableRows b(base), s(side);
    RowKeys bk(b), sk(s);
    return correspond(bk, sk);
}

Correspondence correspond(RowKeys& baseKeys, RowKeys& sideKeys)
{
    using Fate = Correspondence::Fate;
    const EntryRows& base = baseKeys.rows();
    const EntryRows& side = sideKeys.rows();
    Correspondence s;
    s.fate.assign(base.size(), Fate::Removed);
    s.to.assign(base.size(), std::nullopt);
    s.from.assign(side.size(), std::nullopt);
    Entry bs, ss;
    // The rows both tables begin with alike are matched in place: each
    // stage below would take each of them so, and they cost no key.
    std::size_t prefix = 0;
    while (prefix < base.size() && prefix < side.size() && base.row(prefix, bs) == side.row(prefix, ss)) {
        s.fate[prefix] = Fate::Kept;
        s.to[prefix] = prefix;
        s.from[prefix] = prefix;
        ++prefix;
    }
    // The same content, then the same name, then the same values under a
    // new name: each stage among the entries the stages before left.
    const auto stage = [&](RowKeys::Kind kind, Fate fate) {
        // A stage none of the base's rows has a key for matches nothing:
        // the side's keys are not made (a book of nameless entries).
        bool any = false;
        for (std::size_t b = prefix; b < base.size() && !any; ++b) any = !s.to[b] && baseKeys.key(kind, b) != 0;
        if (!any) return;
        std::vector<std::size_t> unmatched;
        for (std::size_t i = prefix; i < side.size(); ++i)
            if (!s.from[i]) unmatched.push_back(i);
        if (unmatched.empty()) return;
        KeyIndex index(unmatched, [&](std::size_t i) { return sideKeys.key(kind, i); });
        for (std::size_t b = prefix; b < base.size(); ++b) {
            if (s.to[b]) continue;
            const Entry& mine = base.row(b, bs);
            const auto i = index.take(
                baseKeys.key(kind, b), [&](std::size_t at) { return !s.from[at]; },
                [&](std::size_t at) { return RowKeys::same(kind, mine, side.row(at, ss)); });
            if (i) {
                s.fate[b] = fate;
                s.to[b] = i;
                s.from[*i] = b;
            }
        }
    };
    stage(RowKeys::Content, Fate::Kept);
    stage(RowKeys::Name, Fate::Edited);
    stage(RowKeys::Values, Fate::Edited);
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
    : table_(std::in_place, rows), rows_(&*table_), rules_(rules), mode_(mode)
{
    taken_.assign(rows.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) index(r);
}

PeopleMatcher::PeopleMatcher(const EntryTable& rows, const std::vector<std::size_t>& positions,
                             const MergeRules& rules, Mode mode)
    : table_(std::in_place, rows), rows_(&*table_), rules_(rules), mode_(mode)
{
    taken_.assign(rows.size(), true);
    for (const std::size_t r : positions) {
        taken_[r] = false;
        index(r);
    }
}

PeopleMatcher::PeopleMatcher(const EntryRows& rows, const std::vector<std::size_t>& positions,
                             const MergeRules& rules, Mode mode)
    : rows_(&rows), rules_(rules), mode_(mode)
{
    taken_.assign(rows.size(), true);
    for (const std::size_t r : positions) {
        taken_[r] = false;
        index(r);
    }
}

void PeopleMatcher::index(std::size_t row)
{
    Entry scratch;
    const Entry& e = at(row, scratch);
    byContent_[RowKeys::hash(RowKeys::Content, e)].rows.push_back(row);
    byName_[RowKeys::hash(RowKeys::Name, e)].rows.push_back(row); // 0: the empty name, a name too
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

std::optional<std::size_t> PeopleMatcher::firstSame(Bucket& b, const Entry& e)
{
    while (b.front < b.rows.size() && !free(b.rows[b.front])) ++b.front;
    Entry scratch;
    for (std::size_t i = b.front; i < b.rows.size(); ++i)
        if (free(b.rows[i]) && RowKeys::same(RowKeys::Content, at(b.rows[i], scratch), e)) return b.rows[i];
    return std::nullopt;
}

std::optional<std::size_t> PeopleMatcher::sameContent(const Entry& e)
{
    const auto it = byContent_.find(RowKeys::hash(RowKeys::Content, e));
    if (it == byContent_.end()) return std::nullopt;
    const std::optional<std::size_t> row = firstSame(it->second, e);
    if (row) take(*row);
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
    const auto it = byName_.find(RowKeys::hash(RowKeys::Name, e));
    if (it == byName_.end()) return m;
    Bucket& b = it->second;
    const std::string name = name_key(e.fields[0]);
    Entry scratch;
    // A row of another name whose hash is this one's is no row of the name.
    const auto named = [&](const Entry& r) { return name_key(r.fields[0]) == name; };
    while (b.front < b.rows.size() && !free(b.rows[b.front])) ++b.front;
    for (std::size_t i = b.front; i < b.rows.size(); ++i) {
        const std::size_t row = b.rows[i];
        if (!free(row)) continue;
        const Entry& r = at(row, scratch);
        if (!named(r)) continue;
        if (clashes_between(r, e, rules_).empty()) {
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
            const Entry& r = at(b.rows[i], scratch);
            if (!named(r)) continue;
            ++looked;
            if (clashes_between(r, e, rules_).empty()) {
                m.taken = b.rows[i];
                break;
            }
        }
    }
    return m;
}

void PeopleMatcher::changed(std::size_t row, const Entry& before)
{
    Entry scratch;
    const Entry& now = at(row, scratch);
    if (const auto it = byContent_.find(RowKeys::hash(RowKeys::Content, before)); it != byContent_.end())
        unindex(it->second, row);
    byContent_[RowKeys::hash(RowKeys::Content, now)].rows.push_back(row);
    if (name_key(before.fields[0]) != name_key(now.fields[0])) {
        if (const auto it = byName_.find(RowKeys::hash(RowKeys::Name, before)); it != byName_.end())
            unindex(it->second, row);
        byName_[RowKeys::hash(RowKeys::Name, now)].rows.push_back(row);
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
    return pair_people(TableRows(aTable), a, TableRows(bTable), b, rules);
}

Pairing pair_people(const EntryRows& aRows, const std::vector<std::size_t>& a, const EntryRows& bRows,
                    const std::vector<std::size_t>& b, const MergeRules& rules)
{
    Pairing out;
    out.partner.assign(a.size(), std::nullopt);
    if (a.empty() || b.empty()) return out; // nothing to pair, nothing to index
    std::unordered_map<std::size_t, std::size_t> positionOf; // b's table index -> position in b
    for (std::size_t j = 0; j < b.size(); ++j) positionOf[b[j]] = j;
    PeopleMatcher people(bRows, b, rules, PeopleMatcher::Mode::OneToOne);
    Entry as, bs;
    // Every exact pair first, so that no name takes an entry another holds
    // exactly; then the names.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (const auto j = people.sameContent(aRows.row(a[i], as))) out.partner[i] = positionOf[*j];
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (out.partner[i]) continue;
        const Entry& mine = aRows.row(a[i], as);
        const PeopleMatcher::Match m = people.find(mine);
        if (m.row) out.partner[i] = positionOf[*m.row];
        else if (m.clashing)
            out.apart.push_back({a[i], *m.clashing, clashes_between(mine, bRows.row(*m.clashing, bs), rules)});
    }
    return out;
}

MergeOutcome merge_entries(const EntryTable& base, const EntryTable& ours, const EntryTable& theirs,
                           const MergeRules& rules)
{
    using Fate = Correspondence::Fate;
    // The base's keys made once for both sides.
    const TableRows baseRows(base), ourRows(ours), theirRows(theirs);
    RowKeys baseKeys(baseRows), ourKeys(ourRows), theirKeys(theirRows);
    const Correspondence mine = correspond(baseKeys, ourKeys);
    const Correspondence other = correspond(baseKeys, theirKeys);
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
