// The three-way merge of a book's entries: cases by hand, then random
// changes on both sides checked against what each side did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <set>

#include "core/merge.hpp"

using namespace zarnu;

namespace {

// Runs merge_entries(base, ours, theirs) on small tables and compares the outcome with what each
// side did to the base. Fixed cases come first as rows of a parameter table, then a check of the
// text describe_merge builds, then seeded random edits of both sides. In the random part change()
// returns an edited table together with a record of its edits, and the expected contents are
// worked out from the two records without asking the merge. Field 0, the name, ties an entry to
// its record, so the base names there must be unique.
Entry e(const std::string& name, const std::string& phone = "1")
{
    Entry x;
    x.fields.fill(kNoneEntered);
    x.fields[0] = name;
    x.fields[1] = phone;
    return x;
}

// Keeps the table's order, so comparing two of these lists checks the order as well as the
// contents. Only the name and the phone are looked at.
std::vector<std::string> shown(const EntryTable& t)
{
    std::vector<std::string> out;
    for (const Entry& x : t) out.push_back(x.fields[0] + ":" + x.fields[1]);
    return out;
}

struct MergeCase {
    const char* name;
    std::vector<Entry> base, ours, theirs;
    std::vector<std::string> result;
    // These follow the member order when a row is filled in, and the defaults let a row stop after
    // its last non-empty list. A row with only a kept entry still needs {} for added, removed and
    // changed.
    std::vector<std::string> added = {}, removed = {}, changed = {}, kept = {}, both = {};
};
// GoogleTest finds this by argument lookup and prints the case's name for a failing parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public ::testing::TestWithParam<MergeCase> {};

EntryTable table(const std::vector<Entry>& v)
{
    EntryTable t;
    for (const Entry& x : v) t.push_back(x);
    return t;
}

TEST_P(Merge, KeepsWhatEachSideDid)
{
    const MergeCase& c = GetParam();
    const MergeOutcome m = merge_entries(table(c.base), table(c.ours), table(c.theirs));
    EXPECT_EQ(shown(m.entries), c.result);
    // The lists tell what the other side did, or where the two sides clashed. An entry added,
    // changed or removed only in ours appears in none of them, as the row OnlyHere shows.
    EXPECT_EQ(m.added, c.added);
    EXPECT_EQ(m.removed, c.removed);
    EXPECT_EQ(m.changed, c.changed);
    EXPECT_EQ(m.kept, c.kept);
    EXPECT_EQ(m.both, c.both);
}

const MergeCase kMerges[] = {
    {"NothingChanged", {e("A"), e("B")}, {e("A"), e("B")}, {e("A"), e("B")}, {"A:1", "B:1"}},
    {"OnlyHere", {e("A")}, {e("A"), e("B")}, {e("A")}, {"A:1", "B:1"}},
    {"AddedThere", {e("A")}, {e("A"), e("B")}, {e("A"), e("C")}, {"A:1", "B:1", "C:1"}, {"C"}},
    {"BothAddedTheSame", {e("A")}, {e("A"), e("B")}, {e("A"), e("B")}, {"A:1", "B:1"}},
    {"RemovedThere", {e("A"), e("B")}, {e("A"), e("B"), e("C")}, {e("B")}, {"B:1", "C:1"}, {}, {"A"}},
    {"RemovedHereStaysRemoved", {e("A"), e("B")}, {e("B")}, {e("A"), e("B")}, {"B:1"}},
    {"ChangedThereInPlace", {e("A"), e("B")}, {e("A"), e("B")}, {e("A", "2"), e("B")}, {"A:2", "B:1"}, {}, {}, {"A"}},
    {"ChangedHereKept", {e("A")}, {e("A", "2")}, {e("A")}, {"A:2"}},
    {"ChangedHereRemovedThere", {e("A"), e("B")}, {e("A", "2"), e("B")}, {e("B")}, {"A:2", "B:1"}, {}, {}, {}, {"A"}},
    {"RemovedHereChangedThere", {e("A"), e("B")}, {e("B")}, {e("A", "3"), e("B")}, {"B:1", "A:3"}, {}, {}, {}, {"A"}},
    // One entry still: ours in the field, theirs in the notes.
    {"ChangedBothWays", {e("A")}, {e("A", "2")}, {e("A", "3")}, {"A:2"}, {}, {}, {}, {}, {"A"}},
    {"ChangedBothTheSameWay", {e("A")}, {e("A", "2")}, {e("A", "2")}, {"A:2"}},
    {"ATwiceHeldEntryRemovedOnceThere", {e("A"), e("A")}, {e("A"), e("A")}, {e("A")}, {"A:1"}, {}, {"A"}},
    {"AnEmptyBookFilledThere", {}, {}, {e("A"), e("B")}, {"A:1", "B:1"}, {"A", "B"}},
    {"EverythingRemovedThereButAnAddition", {e("A")}, {e("A")}, {e("Z", "9")}, {"Z:9"}, {"Z"}, {"A"}},
    // The same values under a new name: renamed, not removed and added.
    {"RenamedThere", {e("A", "5"), e("B")}, {e("A", "5"), e("B")}, {e("Ann", "5"), e("B")}, {"Ann:5", "B:1"}, {}, {},
     {"Ann"}},
    {"RenamedThereChangedHere", {e("A", "5")}, {e("A", "6")}, {e("Ann", "5")}, {"Ann:6"}, {}, {}, {"Ann"}},
    // Letter case and spaces aside, one name is one person.
    {"NameCaseChangedThere", {e("gil  brown", "5")}, {e("gil  brown", "6")}, {e("Gil Brown", "5")},
     {"Gil Brown:6"}, {}, {}, {"Gil Brown"}},
    {"AddedOnBothSidesInOtherCase", {}, {e("gil brown", "5")}, {e("Gil Brown", "5")}, {"gil brown:5"}},
};
// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Merge, ::testing::ValuesIn(kMerges),
                         [](const auto& info) { return std::string(info.param.name); });

// Two entries of one person without a base: each of theirs' values goes to
// its field where ours leaves it unset, once where ours holds it in another
// field, else to the notes.
TEST(MergePair, TakesTheirValuesWhereOursHasNone)
{
    const auto with = [](std::map<std::size_t, std::string> f) {
        Entry x = e("Ann", kNoneEntered);
        for (const auto& [k, v] : f) x.fields[k] = v;
        return x;
    };
    struct Case {
        const char* name;
        Entry ours, theirs, result;
    };
    const Case cases[] = {
        {"IntoUnsetFields", with({{1, "5"}}), with({{2, "6"}}), with({{1, "5"}, {2, "6"}})},
        // One number as Home and Work Phone there: both fields take it.
        {"OneNumberInTwoFieldsThere", with({{7, "a@x"}}), with({{1, "5"}, {3, "5"}}),
         with({{1, "5"}, {3, "5"}, {7, "a@x"}})},
        // Held here as Other Number: not copied into Mobile.
        {"HeldHereInAnotherField", with({{4, "5"}}), with({{2, "5"}}), with({{4, "5"}})},
        {"AClashGoesToTheNotes", with({{1, "5"}}), with({{1, "6"}}),
         with({{1, "5"}, {9, "From another program: Home Phone 6"}})},
    };
    for (const Case& c : cases) {
        const FieldMerge m = merge_pair(c.ours, c.theirs, MergeRules{});
        EXPECT_EQ(m.entry.fields, c.result.fields) << c.name;
    }
}

TEST(MergeMessage, NamesWhatCameFromTheFile)
{
    const MergeOutcome m = merge_entries(table({e("A"), e("B")}), table({e("A", "2"), e("B")}),
                                         table({e("A", "3"), e("C", "9")}));
    ASSERT_TRUE(m.any());
    const std::string text = describe_merge(m);
    EXPECT_NE(text.find("changed by another program"), std::string::npos) << text;
    EXPECT_NE(text.find("Added there (1): C"), std::string::npos) << text;
    EXPECT_NE(text.find("Removed there (1): B"), std::string::npos) << text;
    EXPECT_NE(text.find("Changed on both sides: where both changed a field, yours stays and the other program's is "
                        "in the notes (1): A"),
              std::string::npos)
        << text;
    ASSERT_EQ(m.entries.size(), 2U);
    EXPECT_EQ(m.entries[0].fields[9], "From another program: Home Phone 3");
    EXPECT_FALSE(merge_entries(table({e("A"), e("B")}), table({e("A")}), table({e("B"), e("A")})).any())
        << "an order changed there is no change to tell";
}

// ---- random changes on both sides, each entry named once so that what
// each side did to it is known

enum class Did { Kept, Removed, Edited };

struct SideChanges {
    EntryTable table;
    // Holds a value for each base entry, including the kept ones, so the test can look names up
    // with at().
    std::map<std::string, Did> did;       // by base name
    std::map<std::string, Entry> editedTo; // by base name
    std::vector<Entry> added;
};

SideChanges change(const EntryTable& base, std::mt19937& rng, const std::string& side, int& fresh)
{
    SideChanges s;
    std::uniform_int_distribution<int> pick(0, 9);
    for (const Entry& b : base) {
        const int r = pick(rng);
        if (r < 2) {
            s.did[b.fields[0]] = Did::Removed;
            continue;
        }
        if (r < 4) {
            Entry x = b;
            // Sometimes both sides edit alike.
            x.fields[1 + static_cast<std::size_t>(pick(rng) % 3)] = pick(rng) < 3 ? "same" : side + std::to_string(fresh++);
            s.did[b.fields[0]] = x == b ? Did::Kept : Did::Edited;
            if (!(x == b)) s.editedTo[b.fields[0]] = x;
            s.table.push_back(x);
            continue;
        }
        s.did[b.fields[0]] = Did::Kept;
        s.table.push_back(b);
    }
    const int adds = pick(rng) % 4;
    for (int a = 0; a < adds; ++a) {
        // Values of its own: the same values as a base entry's under a new
        // name would be that entry renamed.
        const std::string id = std::to_string(fresh++);
        const Entry x = e(side + "-new-" + id, "new-" + id);
        s.added.push_back(x);
        s.table.push_back(x);
    }
    return s;
}

// A multiset ignores order but still counts duplicates, so an entry merged in twice is noticed.
std::multiset<std::string> contents(const EntryTable& t)
{
    std::multiset<std::string> out;
    for (const Entry& x : t) out.insert(entry_text(x));
    return out;
}

TEST(MergeWalk, RandomChangesOnBothSidesLoseNothing)
{
    const char* given = std::getenv("ZARNU_WALK_SEED");
    const unsigned first = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 1;
    const unsigned last = given ? first : 500;
    for (unsigned seed = first; seed <= last; ++seed) {
        std::mt19937 rng(seed);
        int fresh = 0;
        EntryTable base;
        const int size = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int i = 0; i < size; ++i) base.push_back(e("base-" + std::to_string(i), std::to_string(i)));
        const SideChanges ours = change(base, rng, "ours", fresh);
        const SideChanges theirs = change(base, rng, "theirs", fresh);
        const MergeOutcome m = merge_entries(base, ours.table, theirs.table);

        std::multiset<std::string> expected;
        for (const Entry& b : base) {
            const std::string& n = b.fields[0];
            const Did here = ours.did.at(n), there = theirs.did.at(n);
            if (here == Did::Kept && there == Did::Kept) expected.insert(entry_text(b));
            if (here == Did::Edited && there == Did::Edited) {
                // Field by field: each side's change; where both changed a
                // field differently, ours stays and theirs is in the notes.
                const Entry& o = ours.editedTo.at(n);
                const Entry& t = theirs.editedTo.at(n);
                Entry x = o;
                std::string notes;
                for (std::size_t k = 0; k < kEntryFields; ++k) {
                    if (t.fields[k] == b.fields[k] || t.fields[k] == o.fields[k]) continue;
                    if (o.fields[k] == b.fields[k]) x.fields[k] = t.fields[k];
                    else notes += (notes.empty() ? "" : "\r\n") + std::string("From another program: ") +
                                  kEntryFieldNames[k] + " " + t.fields[k];
                }
                if (!notes.empty()) x.fields[kEntryFields - 1] = notes;
                expected.insert(entry_text(x));
            } else if (here == Did::Edited) {
                expected.insert(entry_text(ours.editedTo.at(n)));
            } else if (there == Did::Edited) {
                expected.insert(entry_text(theirs.editedTo.at(n)));
            }
        }
        for (const Entry& x : ours.added) expected.insert(entry_text(x));
        for (const Entry& x : theirs.added) expected.insert(entry_text(x));
        ASSERT_EQ(contents(m.entries), expected) << "seed " << seed << " (ZARNU_WALK_SEED=" << seed << ")";

        // This side's entries keep their order.
        std::vector<std::string> mineInResult, mineGiven;
        const std::multiset<std::string> mine = contents(ours.table);
        for (const Entry& x : m.entries)
            if (mine.count(entry_text(x))) mineInResult.push_back(entry_text(x));
        for (const Entry& x : ours.table)
            if (contents(m.entries).count(entry_text(x))) mineGiven.push_back(entry_text(x));
        EXPECT_EQ(mineInResult, mineGiven) << "seed " << seed;

        // With one side unchanged the result is the other side.
        EXPECT_EQ(shown(merge_entries(base, ours.table, base).entries), shown(ours.table)) << "seed " << seed;
        EXPECT_EQ(contents(merge_entries(base, base, theirs.table).entries), contents(theirs.table)) << "seed " << seed;
    }
}

} // namespace

namespace {

// Their notes, when this entry holds them already (the same text, or a
// part of its own notes), are not added to its notes again; other notes
// are, once.
TEST(MergePair, NotesAlreadyHeldAreNotAddedAgain)
{
    struct Case {
        const char* name;
        std::string ours, theirs, result;
    };
    const Case cases[] = {
        {"TheSameNotes", "Call after six", "Call after six", "Call after six"},
        {"PartOfOurs", "Likes tea\r\nCall after six", "Call after six", "Likes tea\r\nCall after six"},
        {"NoneHere", kNoneEntered, "Call after six", "Call after six"},
        {"NoneThere", "Likes tea", kNoneEntered, "Likes tea"},
        {"OtherNotes", "Likes tea", "Call after six",
         "Likes tea\r\nFrom another program: Misc / Notes Call after six"},
    };
    for (const Case& c : cases) {
        Entry ours = e("Ann", "5"), theirs = e("Ann", "5");
        ours.fields[kEntryFields - 1] = c.ours;
        theirs.fields[kEntryFields - 1] = c.theirs;
        const FieldMerge once = merge_pair(ours, theirs, MergeRules{});
        EXPECT_EQ(once.entry.fields[kEntryFields - 1], c.result) << c.name;
        // And the merge of what came of it with theirs again changes nothing.
        EXPECT_EQ(merge_pair(once.entry, theirs, MergeRules{}).entry.fields, once.entry.fields) << c.name;
    }
}

} // namespace
