// The planner of a set of books, in tables: where each entry goes, the
// margin it leaves, what an overfilled book gives up, and the order the
// books are written in. Books of 100 characters with a header of 10 keep
// the figures readable.
#include <gtest/gtest.h>

#include <ostream>

#include "contacts/book_set.hpp"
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
