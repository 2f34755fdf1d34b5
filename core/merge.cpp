/*
 * Merges two edited versions of a list of entries against the version both came from. Each side is
 * first matched to the base, giving every base entry a fate and links in both directions. The
 * merge then walks our entries, the base entries we removed and finally their additions, and the
 * result's order follows from those passes. The names gathered on the way feed the message.
 */
#include "core/merge.hpp"

#include <deque>
#include <optional>
#include <unordered_map>

namespace zarnu {

namespace {

// The indices of entries by a key (their whole text, or their name), in
// order, each taken once: a book may hold the same entry twice, and a merge
// of large books must not compare every pair.
class Unused {
public:
    // Leaves out the rows flagged in skip, which must have an element for every row of the table.
    template <typename Key>
    Unused(const EntryTable& t, const std::vector<bool>& skip, Key key)
    {
        for (std::size_t i = 0; i < t.size(); ++i)
            if (!skip[i]) byKey_[key(t[i])].push_back(i);
    }
    std::optional<std::size_t> take(const std::string& key)
    {
        // Hands out the lowest index left under the key: equal rows at 2 and 5 give 2, then 5,
        // then nullopt.
        const auto it = byKey_.find(key);
        if (it == byKey_.end() || it->second.empty()) return std::nullopt;
        const std::size_t i = it->second.front();
        it->second.pop_front();
        return i;
    }

private:
    std::unordered_map<std::string, std::deque<std::size_t>> byKey_;
};

// Each field with its length before it: equal keys are equal entries,
// whatever the fields hold.
std::string content(const Entry& e)
{
    std::string key;
    // The fields "ab", "c" give "2:ab1:c" and "a", "bc" give "1:a2:bc", which would be the same if
    // simply joined.
    for (const std::string& f : e.fields) key += std::to_string(f.size()) + ':' + f;
    return key;
}
std::string name_of(const Entry& e) { return e.fields[0]; }

} // namespace

Correspondence correspond(const EntryTable& base, const EntryTable& side)
{
    using Fate = Correspondence::Fate;
    Correspondence s;
    // Every base entry counts as removed until one of the two passes pairs it.
    s.fate.assign(base.size(), Fate::Removed);
    s.to.assign(base.size(), std::nullopt);
    s.from.assign(side.size(), std::nullopt);
    auto pair = [&](std::size_t b, std::size_t i, Fate fate) {
        s.fate[b] = fate;
        s.to[b] = i;
        s.from[i] = b;
    };
    // The same content first, then the same name: an edit.
    Unused same(side, std::vector<bool>(side.size(), false), content);
    for (std::size_t b = 0; b < base.size(); ++b)
        if (const auto i = same.take(content(base[b]))) pair(b, *i, Fate::Kept);
    // Rows paired by content are kept out of the name pass, so none is given to two base entries.
    std::vector<bool> matched(side.size());
    for (std::size_t i = 0; i < side.size(); ++i) matched[i] = s.from[i].has_value();
    Unused named(side, matched, name_of);
    for (std::size_t b = 0; b < base.size(); ++b)
        if (!s.to[b])
            if (const auto i = named.take(name_of(base[b]))) pair(b, *i, Fate::Edited);
    return s;
}

MergeOutcome merge_entries(const EntryTable& base, const EntryTable& ours, const EntryTable& theirs)
{
    using Fate = Correspondence::Fate;
    const Correspondence mine = correspond(base, ours);
    const Correspondence other = correspond(base, theirs);
    MergeOutcome out;
    auto name = [](const Entry& e) { return e.fields[0]; };
    std::vector<bool> theirsUsed(theirs.size(), false);

    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!mine.from[i]) { // added here
            out.entries.push_back(ours[i]);
            continue;
        }
        const std::size_t b = *mine.from[i];
        const Fate there = other.fate[b];
        const std::optional<std::size_t> t = other.to[b];
        if (t) theirsUsed[*t] = true;
        if (mine.fate[b] == Fate::Kept) {
            // Unchanged here, so the other side decides: its edit takes our row's place, and its
            // removal means nothing is pushed.
            if (there == Fate::Kept) out.entries.push_back(ours[i]);
            else if (there == Fate::Edited) {
                out.entries.push_back(theirs[*t]);
                out.changed.push_back(name(theirs[*t]));
            } else {
                out.removed.push_back(name(ours[i]));
            }
            continue;
        }
        // Edited here.
        out.entries.push_back(ours[i]);
        // Our edit is already in the result. Theirs follows only if it differs, so the same edit
        // made on both sides leaves one row and no report.
        if (there == Fate::Removed) {
            out.kept.push_back(name(ours[i]));
        } else if (there == Fate::Edited && !(theirs[*t] == ours[i])) {
            out.entries.push_back(theirs[*t]);
            out.both.push_back(name(ours[i]));
        }
    }
    // Removed here, changed there: the change stays.
    for (std::size_t b = 0; b < base.size(); ++b)
        if (mine.fate[b] == Fate::Removed && other.fate[b] == Fate::Edited) {
            // Our table has no place left for this row, so it goes after all of ours.
            out.entries.push_back(theirs[*other.to[b]]);
            theirsUsed[*other.to[b]] = true;
            out.kept.push_back(name(theirs[*other.to[b]]));
        } else if (mine.fate[b] == Fate::Removed && other.to[b]) {
            // Unchanged there, so our removal stands and nothing is pushed.
            theirsUsed[*other.to[b]] = true;
        }
    // Added there, unless this side added the very same.
    std::vector<bool> fromBase(ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) fromBase[i] = mine.from[i].has_value();
    // Holds only our own additions, and each cancels one of theirs: if they added an entry twice
    // and we added it once, their second copy is still appended.
    Unused addedHere(ours, fromBase, content);
    for (std::size_t t = 0; t < theirs.size(); ++t) {
        // Rows that came from the base were settled by the passes above.
        if (other.from[t] || theirsUsed[t]) continue;
        if (addedHere.take(content(theirs[t]))) continue;
        out.entries.push_back(theirs[t]);
        out.added.push_back(name(theirs[t]));
    }
    return out;
}

std::string describe_merge(const MergeOutcome& m)
{
    auto list = [](const std::vector<std::string>& names) {
        std::string s;
        // At most ten names are listed: twelve give ten and then "and 2 more".
        const std::size_t shown = std::min<std::size_t>(names.size(), 10);
        for (std::size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + names[i];
        if (names.size() > shown) s += " and " + std::to_string(names.size() - shown) + " more";
        return s;
    };
    std::string text = "This phone book was changed by another program since it was opened. Its changes were "
                       "kept with yours:";
    auto line = [&](const std::vector<std::string>& names, const char* what) {
        // An empty list adds no line. The number in brackets is the full count, even when the
        // names are cut short.
        if (!names.empty()) text += "\r\n" + std::string(what) + " (" + std::to_string(names.size()) + "): " + list(names);
    };
    line(m.added, "Added there");
    line(m.removed, "Removed there");
    line(m.changed, "Changed there");
    line(m.kept, "Changed on one side and removed on the other, so kept");
    line(m.both, "Changed on both sides, so both versions kept");
    return text;
}

} // namespace zarnu
