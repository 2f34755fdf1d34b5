#include "core/merge.hpp"

#include <optional>

namespace zarnu {

namespace {

// How one side left each entry of the base.
struct Side {
    enum class Fate { Kept, Removed, Edited };
    std::vector<Fate> fate;            // by base index
    std::vector<std::optional<std::size_t>> to; // by base index: the side's entry it is (kept or edited)
    std::vector<std::optional<std::size_t>> from; // by the side's index: the base entry it comes from
};

Side compare(const EntryTable& base, const EntryTable& side)
{
    Side s;
    s.fate.assign(base.size(), Side::Fate::Removed);
    s.to.assign(base.size(), std::nullopt);
    s.from.assign(side.size(), std::nullopt);
    // The same content first, each entry of either side used once (a book
    // may hold the same entry twice).
    for (std::size_t b = 0; b < base.size(); ++b)
        for (std::size_t i = 0; i < side.size(); ++i)
            if (!s.from[i] && side[i] == base[b]) {
                s.fate[b] = Side::Fate::Kept;
                s.to[b] = i;
                s.from[i] = b;
                break;
            }
    // Then the same name: an edit.
    for (std::size_t b = 0; b < base.size(); ++b) {
        if (s.to[b]) continue;
        for (std::size_t i = 0; i < side.size(); ++i)
            if (!s.from[i] && side[i].fields[0] == base[b].fields[0]) {
                s.fate[b] = Side::Fate::Edited;
                s.to[b] = i;
                s.from[i] = b;
                break;
            }
    }
    return s;
}

} // namespace

MergeOutcome merge_entries(const EntryTable& base, const EntryTable& ours, const EntryTable& theirs)
{
    using Fate = Side::Fate;
    const Side mine = compare(base, ours);
    const Side other = compare(base, theirs);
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
            out.entries.push_back(theirs[*other.to[b]]);
            theirsUsed[*other.to[b]] = true;
            out.kept.push_back(name(theirs[*other.to[b]]));
        } else if (mine.fate[b] == Fate::Removed && other.to[b]) {
            theirsUsed[*other.to[b]] = true;
        }
    // Added there, unless this side added the very same.
    std::vector<bool> oursAddedUsed(ours.size(), false);
    for (std::size_t t = 0; t < theirs.size(); ++t) {
        if (other.from[t] || theirsUsed[t]) continue;
        bool same = false;
        for (std::size_t i = 0; i < ours.size() && !same; ++i)
            if (!mine.from[i] && !oursAddedUsed[i] && ours[i] == theirs[t]) same = oursAddedUsed[i] = true;
        if (same) continue;
        out.entries.push_back(theirs[t]);
        out.added.push_back(name(theirs[t]));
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
    line(m.both, "Changed on both sides, so both versions kept");
    return text;
}

} // namespace zarnu
