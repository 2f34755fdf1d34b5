/*
 * Checks that EntryTable works as a standard sequence, with iterators, copies and algorithms, and
 * that an entry keeps its address while rows before it come and go. The tests change small tables
 * of named entries and compare them by value or by their joined names.
 */
#include "core/book.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zarnu {
namespace {

Entry named(const std::string& name)
{
    Entry e;
    e.fields[0] = name;
    return e;
}

std::string names(const EntryTable& t)
{
    std::string out;
    for (const Entry& e : t) out += e.fields[0] + ",";
    return out;
}

TEST(EntryTable, InsertAndEraseKeepOrderAndOtherEntriesInPlace)
{
    EntryTable t{named("a"), named("b"), named("c")};
    // The address is followed from index 2 to 1 and back to 2. A std::vector would move its
    // elements instead, and the pointer would then see another entry.
    const Entry* c = &t[2];
    t.erase(t.begin());
    EXPECT_EQ(names(t), "b,c,");
    EXPECT_EQ(&t[1], c) << "an entry stays where it is when a row before it goes";
    t.insert(t.begin() + 1, named("x"));
    EXPECT_EQ(names(t), "b,x,c,");
    EXPECT_EQ(&t[2], c);
    t.push_back(named("z"));
    EXPECT_EQ(t.back().fields[0], "z");
    // The range leaves out the first and last rows, so "x" and "c" go from "b,x,c,z,".
    t.erase(t.begin() + 1, t.end() - 1);
    EXPECT_EQ(names(t), "b,z,");
}

TEST(EntryTable, CopiesAreDeepAndCompareByValue)
{
    EntryTable a{named("a"), named("b")};
    EntryTable b = a;
    EXPECT_EQ(a, b);
    b[0].fields[1] = "555";
    EXPECT_EQ(a[0].fields[1], "") << "a copy shares no entry with its original";
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    EntryTable moved = std::move(b);
    EXPECT_EQ(moved, a);
    EXPECT_NE(a, EntryTable{named("a")});
}

TEST(EntryTable, WorksWithTheStandardAlgorithms)
{
    EntryTable t{named("c"), named("a"), named("b")};
    const auto found = std::find_if(t.begin(), t.end(), [](const Entry& e) { return e.fields[0] == "a"; });
    ASSERT_NE(found, t.end());
    EXPECT_EQ(found - t.begin(), 1);
    std::vector<std::string> sorted;
    std::transform(t.cbegin(), t.cend(), std::back_inserter(sorted), [](const Entry& e) { return e.fields[0]; });
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "c"}));
    // Starts after "c", since only "a" and "b" are in order.
    EXPECT_TRUE(std::is_sorted(t.begin() + 1, t.end(), [](const Entry& x, const Entry& y) { return x.fields[0] < y.fields[0]; }));
}

} // namespace
} // namespace zarnu
