// The planner of a set of books, in tables: where each entry goes, the
// margin it leaves, what an overfilled book gives up, and the order the
// books are written in. Books of 100 characters with a header of 10 keep
// the figures readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <random>
#include <set>

#include "contacts/book_set.hpp"
#include "core/fnv.hpp"
#include "core/utf8.hpp"

using namespace zarnu;
using namespace zarnu::contacts;

namespace {

constexpr SetRoom kRoom{100, 10, 10, true, false};

// "30@0": an entry of 30 characters in book 0 as it was; "30@0<20": grown
// there from 20; "30@0>40": changed there, shrunk from 40; "30": new.
SetEntry at(const std::string& spec)
{
    SetEntry e;
    const auto home = spec.find('@');
    e.chars = std::stoul(spec.substr(0, home));
    e.was = e.chars;
    if (home == std::string::npos) return e;
    const auto change = spec.find_first_of("<>", home);
    e.home = std::stoul(spec.substr(home + 1, change == std::string::npos ? std::string::npos : change - home - 1));
    if (change != std::string::npos) {
        e.changed = true;
        e.was = std::stoul(spec.substr(change + 1));
    }
    return e;
}

// Each entry's book ("-": none), then the books in the order written.
struct SetCase {
    const char* name;
    std::vector<std::string> entries;
    std::size_t books;
    std::vector<std::string> placed;
    std::vector<std::size_t> order;
    std::vector<std::size_t> moved = {};
    std::vector<std::size_t> largerThanABook = {};
    std::vector<std::size_t> noRoom = {};
    SetRoom room = kRoom;
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class BookSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(BookSet, PlacesEachEntry)
{
    const SetCase& c = GetParam();
    std::vector<SetEntry> entries;
    for (const std::string& s : c.entries) entries.push_back(at(s));
    const SetPlan plan = plan_set(entries, c.books, c.room);
    std::vector<std::string> placed;
    for (const auto& b : plan.book) placed.push_back(b ? std::to_string(*b) : "-");
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(plan.order, c.order);
    EXPECT_EQ(plan.moved, c.moved);
    EXPECT_EQ(plan.largerThanABook, c.largerThanABook);
    EXPECT_EQ(plan.noRoom, c.noRoom);
    EXPECT_EQ(plan.books, c.order.size());
}

const SetCase kSets[] = {
    {"EveryEntryStaysWhereItIs", {"40@0", "30@1", "20@0"}, 2, {"0", "1", "0"}, {0, 1}},
    {"ANewEntryGoesToTheFirstBookWithRoom", {"70@0", "20@1", "20"}, 2, {"0", "1", "1"}, {1, 0}},
    // 10 + 75 + 10 would be 95, past the 90 the margin leaves.
    {"TheMarginStaysFree", {"75@0", "10"}, 1, {"0", "1"}, {1, 0}},
    {"AnEntryStaysThoughItsBookIsPastTheMargin", {"85@0<75"}, 1, {"0"}, {0}},
    // A phone edit grew one entry of a full book: it alone moves, not the
    // nine unchanged ones.
    {"OnlyTheGrownEntryMoves",
     {"9@0", "9@0", "9@0", "9@0", "9@0", "9@0", "9@0", "9@0", "9@0", "15@0<5", "10@1"}, 2,
     {"0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "1"}, {1, 0}, {9}},
    // 10 + 30 + 12 + 50 = 102: either grown one is enough, the smaller goes.
    {"TheSmallestGrownEntryThatIsEnough", {"30@0<20", "12@0<10", "50@0"}, 1, {"0", "1", "0"}, {1, 0}, {1}},
    // 10 + 8 + 8 + 3 + 80 + 2 = 111 and no grown one is enough alone: the
    // largest, then the smallest that is.
    {"TheFewestGrownEntries", {"8@0<5", "8@0<5", "3@0<1", "80@0", "2@0<1"}, 1, {"1", "0", "1", "0", "0"}, {1, 0},
     {0, 2}},
    // What grew (3) cannot make room for 13: the fewest of all, a changed
    // entry before an unchanged one of its size.
    {"WhenWhatGrewIsNotEnoughTheFewestOfAll", {"3@0<2", "50@0", "50@0>55"}, 1, {"0", "0", "1"}, {1, 0}, {2}},
    {"AFullBookOfUnchangedEntriesGivesUpTheFewest", {"40@0", "40@0", "25@0"}, 1, {"0", "0", "1"}, {1, 0}, {2}},
    {"AMovedEntryGoesToAnotherBook", {"60@0", "35@0<10", "10@1"}, 2, {"0", "1", "1"}, {1, 0}, {1}},
    {"ANewBookWhenNoneHasRoom", {"80@0", "80@1", "30"}, 2, {"0", "1", "2"}, {2, 0, 1}},
    {"AnEntryLargerThanABook", {"20@0", "91"}, 1, {"0", "-"}, {0}, {}, {1}},
    {"AHomeBeyondTheSetIsNew", {"20@0", "20@4"}, 1, {"0", "0"}, {0}},
    // Without a new book the margin is room too; with none, the entry stays
    // where it is and is said.
    {"TheMarginIsRoomWhenNoBookCanBeAdded", {"75@0", "10"}, 1, {"0", "0"}, {0}, {}, {}, {},
     {100, 10, 10, false, false}},
    {"NoRoomAnywhere", {"85@0", "10", "20@0<5"}, 1, {"0", "-", "0"}, {0}, {}, {}, {1, 2}, {100, 10, 0, false, false}},
    {"ABookOfTheWholeLimit", {"90"}, 0, {"0"}, {0}},
};
INSTANTIATE_TEST_SUITE_P(Cases, BookSet, ::testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

// One at a time, as an import places them.
TEST(SetPlanner, PlacesOneAtATime)
{
    SetPlanner p(kRoom, {70, 20});
    EXPECT_EQ(p.place(15).book, std::optional<std::size_t>(1)) << "the first book with room";
    EXPECT_EQ(p.place(5, 0).book, std::optional<std::size_t>(0)) << "the book asked for, while it has room";
    EXPECT_EQ(p.place(5, std::nullopt, 0).book, std::optional<std::size_t>(1)) << "never the book it leaves";
    EXPECT_EQ(p.place(91).refusal, SetPlanner::Refusal::LargerThanABook);
    EXPECT_EQ(p.books(), 2U);
    EXPECT_EQ(p.place(60).book, std::optional<std::size_t>(2)) << "a new book";
    p.add(0, 20);
    EXPECT_TRUE(p.over(0));
    p.remove(0, 20);
    EXPECT_FALSE(p.over(0));
    EXPECT_TRUE(p.fits(0, 15)) << "10 + 75 + 15: within the limit, margin aside";
}

// A set written as it fills: each book is closed once the next entry does
// not fit under its margin.
TEST(SetPlanner, InOrderFillsTheLastBookOnly)
{
    SetPlanner p({100, 10, 10, true, true});
    std::vector<std::size_t> books;
    for (const std::size_t chars : {50, 30, 20, 5, 60, 5})
        books.push_back(*p.place(chars).book);
    EXPECT_EQ(books, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2}));
}

struct NameCase {
    std::string path;
    std::optional<std::string> first;
    std::size_t k = 0;
};

TEST(SetNames, AreReadBack)
{
    const NameCase cases[] = {
        {"b-3.qdl", "b.qdl", 2},          {"dir/phone-12.qdl", "dir/phone.qdl", 11},
        {"b-2", "b", 1},                  {"b.qdl", std::nullopt},
        {"b-1.qdl", std::nullopt},        {"b-03.qdl", std::nullopt},
        {"a-2/b.qdl", std::nullopt},      {"-2.qdl", std::nullopt},
        {"dir/-2.qdl", std::nullopt},     {"b-2x.qdl", std::nullopt},
    };
    for (const NameCase& c : cases) {
        const auto place = set_place(c.path);
        EXPECT_EQ(place.has_value(), c.first.has_value()) << c.path;
        if (!place || !c.first) continue;
        EXPECT_EQ(place->first, *c.first) << c.path;
        EXPECT_EQ(place->k, c.k) << c.path;
        EXPECT_EQ(set_book_name(place->first, place->k), c.path) << "the name it was made as";
    }
}

// What an entry adds to a book is what the book's text grows by.
TEST(SetRoomOf, AnEntryIsWhatTheTextGrowsBy)
{
    const BookHeader h{"Family", "Ann", "", "d", "t"};
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = "Zo\xC3\xAB";
    EXPECT_EQ(header_chars(h) + entry_chars(e) + entry_chars(e), char_count(book_text(h, {e, e})));
}

} // namespace

// --- contacts into a set, one at a time (import --into)

namespace into_walk {

// A seeded run: a set of a few small books, many of their people known
// again among the contacts, some of the same name with other numbers, some
// exact copies, some that grow an entry past its book's room.
struct Walk {
    std::vector<EntryTable> books;
    std::vector<Entry> incoming;
    SetRoom room;
    std::size_t given = 0;
};

Entry person(std::mt19937& rng, std::size_t names)
{
    static const char* const kNames[] = {"Ann Lee", "ann  lee", "Bo Chen", "Cy Diaz", "Di Evans", "Ed Fox", "Flo Gray",
                                         "Gus Hill", "Hal Ito", "Ivy Jones", "Jo King", "Kai Lund", "Zo\xC3\xAB Moss"};
    static const char* const kValues[] = {"01632 960001", "01632 960002", "07700 900003", "07700 900004",
                                          "a@example.com", "b@example.com", "+44 1632 960001"};
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = kNames[rng() % std::min(names, std::size(kNames))];
    for (std::size_t k = 1; k + 1 < kEntryFields; ++k)
        if (rng() % 3 == 0) e.fields[k] = kValues[rng() % std::size(kValues)];
    if (rng() % 4 == 0) e.fields[kEntryFields - 1] = std::string(rng() % 300, 'n');
    return e;
}

Walk walk(unsigned seed)
{
    std::mt19937 rng(seed);
    Walk w;
    w.room = SetRoom{1200 + rng() % 1200, 40, rng() % 3 == 0 ? std::size_t{0} : std::size_t{150}, rng() % 2 == 0, false};
    const std::size_t names = 3 + rng() % 11;
    const std::size_t books = 1 + rng() % 4;
    for (std::size_t b = 0; b < books; ++b) {
        EntryTable t;
        std::size_t used = w.room.header;
        for (std::size_t n = rng() % 12; n > 0; --n) {
            const Entry e = person(rng, names);
            if (used + entry_chars(e) > w.room.limit) break;
            used += entry_chars(e);
            t.push_back(e);
        }
        w.books.push_back(std::move(t));
    }
    w.given = rng() % books;
    for (std::size_t n = rng() % 40; n > 0; --n) {
        if (rng() % 4 == 0 && !w.books[rng() % books].empty()) { // one already there
            const EntryTable& b = w.books[rng() % books];
            if (!b.empty()) {
                w.incoming.push_back(b[rng() % b.size()]);
                continue;
            }
        }
        w.incoming.push_back(person(rng, names));
    }
    return w;
}

std::string said(const Entry& e)
{
    std::string s;
    for (const std::string& f : e.fields) s += f + "~";
    return s;
}

// Everything the run gives a writer, as text.
std::string outcome(const Walk& w, const IntoSet& into)
{
    std::string out;
    for (const EntryTable& b : into.books()) {
        out += "[";
        for (const Entry& e : b) out += said(e);
        out += "]";
    }
    for (const std::size_t k : into.order(w.books)) out += std::to_string(k) + ",";
    for (const SetMove& m : into.moves())
        out += std::to_string(m.from) + ">" + std::to_string(m.to) + ":" + said(m.before) + "/" + said(m.after);
    const MergeReport& r = into.report();
    out += " " + std::to_string(r.added) + " " + std::to_string(r.merged) + " " + std::to_string(r.duplicates) + " " +
           std::to_string(into.noRoom()) + " " + std::to_string(into.placedBeforeNoRoom()) + " " +
           std::to_string(into.largerThanABook().size());
    for (const std::string& n : r.notices) out += n;
    return out;
}

} // namespace into_walk

// Seeded runs against what must hold of any: the rows are those the one
// merge of the joined books gives (no person twice, each old entry once,
// merged where it is), each book within its room, an entry that leaves a
// book is a move said, and the books are written in their order; the
// outcome of each seed is the one it always gave.
TEST(IntoSetWalk, KeepsEveryEntryOnceAndEachBookWithinItsRoom)
{
    using namespace into_walk;
    std::uint64_t all = kFnv64Basis;
    std::size_t checked = 0, merges = 0, moves = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        const Walk w = walk(seed);
        MergeRules rules;
        rules.otherSide = "the walk";
        IntoSet into(w.books, w.given, w.room, rules);
        for (const Entry& e : w.incoming) into.add(e);
        const std::vector<EntryTable> after = into.books();
        // The one merge of the whole set, as one book.
        EntryTable joined;
        for (const EntryTable& b : w.books)
            for (const Entry& e : b) joined.push_back(e);
        EntryTable incoming;
        for (const Entry& e : w.incoming) incoming.push_back(e);
        EntryTable merged = joined;
        const MergeReport plain = merge_into(merged, incoming, rules);
        EXPECT_EQ(into.report().added, plain.added) << seed;
        EXPECT_EQ(into.report().merged, plain.merged) << seed;
        EXPECT_EQ(into.report().duplicates, plain.duplicates) << seed;
        if (into.noRoom() == 0 && into.largerThanABook().empty()) {
            std::multiset<std::string> got, want;
            for (const EntryTable& b : after)
                for (const Entry& e : b) got.insert(said(e));
            for (const Entry& e : merged) want.insert(said(e));
            EXPECT_EQ(got, want) << seed << ": every row once, none lost, none twice";
            for (std::size_t k = 0; k < after.size(); ++k) {
                std::size_t used = w.room.header;
                for (const Entry& e : after[k]) used += entry_chars(e);
                EXPECT_LE(used, w.room.limit) << seed << ": book " << k;
            }
        }
        // An old entry stays in its book, or is a move said.
        std::multiset<std::string> moved;
        for (const SetMove& m : into.moves()) {
            EXPECT_NE(m.from, m.to) << seed;
            moved.insert(std::to_string(m.from) + said(m.before));
            EXPECT_NE(std::find(after.at(m.to).begin(), after.at(m.to).end(), m.after), after.at(m.to).end()) << seed;
        }
        for (std::size_t k = 0; k < w.books.size(); ++k) {
            std::size_t stayed = 0;
            for (const Entry& e : w.books[k]) (void)e, ++stayed;
            std::size_t left = 0;
            for (const std::string& m : moved) left += m.rfind(std::to_string(k), 0) == 0 ? 1 : 0;
            EXPECT_GE(after.size() > k ? after[k].size() : 0, stayed - std::min(stayed, left)) << seed;
        }
        // The books to write: each that differs, those that take a move in first.
        const std::vector<std::size_t> order = into.order(w.books);
        std::set<std::size_t> gains;
        for (const SetMove& m : into.moves()) gains.insert(m.to);
        bool past = false;
        for (const std::size_t k : order) {
            const bool gain = gains.count(k) > 0;
            EXPECT_FALSE(past && gain) << seed << ": a book that takes a move in after one that does not";
            past = past || !gain;
            EXPECT_TRUE(k >= w.books.size() || after[k] != w.books[k]) << seed << ": book " << k << " unchanged";
        }
        all = fnv1a_64(outcome(w, into), all);
        checked += into.noRoom() == 0 && into.largerThanABook().empty() ? 1 : 0;
        moves += into.moves().empty() ? 0 : 1;
        merges += into.report().merged > 0 ? 1 : 0;
        EXPECT_EQ(into.takeBooks(), after) << seed << ": the books as written, their entries moved out";
    }
    // The walk reaches what it is for: most seeds are written, many merge,
    // some move an entry that grew.
    EXPECT_GT(checked, 200u);
    EXPECT_GT(merges, 100u);
    EXPECT_GT(moves, 10u);
    std::cout << checked << " written, " << merges << " merging, " << moves << " moving\n";
    std::cout << "outcome of the 400 seeds: " << all << "\n";
    EXPECT_EQ(all, 2864872991446734184u) << "the outcome of every seed, as the set's import has always given it";
}
