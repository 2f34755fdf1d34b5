// The one matcher of people, in its two modes: which row each entry looked
// up is, in a table of cases, and what it says when it stays apart.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "core/merge.hpp"

using namespace zarnu;

namespace {

// "Ann Smith|1=01632 960001|2=07700 900001": a name, then fields by number.
Entry person(const std::string& spec)
{
    Entry x;
    x.fields.fill(kNoneEntered);
    std::size_t from = 0;
    for (std::size_t k = 0;; ++k) {
        const auto bar = spec.find('|', from);
        const std::string part = spec.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (k == 0) x.fields[0] = part;
        else x.fields[static_cast<std::size_t>(std::stoi(part.substr(0, part.find('='))))] = part.substr(part.find('=') + 1);
        if (bar == std::string::npos) return x;
        from = bar + 1;
    }
}

EntryTable people(const std::vector<std::string>& specs)
{
    EntryTable t;
    for (const std::string& s : specs) t.push_back(person(s));
    return t;
}

// What each look-up gives: "0" a row, "0=" the row of the same content,
// "clash 0" apart from a row whose values clash, "taken 0" apart from a row
// that fits but another took, "-" nothing of that name.
std::string said(const PeopleMatcher::Match& m)
{
    if (m.row) return std::to_string(*m.row) + (m.sameContent ? "=" : "");
    if (m.clashing) return "clash " + std::to_string(*m.clashing);
    if (m.taken) return "taken " + std::to_string(*m.taken);
    return "-";
}

struct PeopleCase {
    const char* name;
    PeopleMatcher::Mode mode;
    std::vector<std::string> rows;
    std::vector<std::string> lookups;
    std::vector<std::string> found;
};
void PrintTo(const PeopleCase& c, std::ostream* os) { *os << c.name; }

class People : public ::testing::TestWithParam<PeopleCase> {};

// Many to one, each look-up that fits merges into its row as an import
// does, so that the next of that person is judged against what it holds.
TEST_P(People, FindEachPersonOnce)
{
    const PeopleCase& c = GetParam();
    EntryTable rows = people(c.rows);
    PeopleMatcher matcher(rows, MergeRules{}, c.mode);
    std::vector<std::string> found;
    for (const std::string& spec : c.lookups) {
        const Entry e = person(spec);
        const PeopleMatcher::Match m = matcher.find(e);
        found.push_back(said(m));
        if (c.mode != PeopleMatcher::Mode::ManyToOne) continue;
        if (m.row && !m.sameContent) {
            const Entry before = rows[*m.row];
            rows[*m.row] = merge_pair(before, e, MergeRules{}).entry;
            matcher.changed(*m.row, before);
        } else if (!m.row) {
            rows.push_back(e);
            matcher.added(rows.size() - 1);
        }
    }
    EXPECT_EQ(found, c.found);
}

using Mode = PeopleMatcher::Mode;
const PeopleCase kPeople[] = {
    {"TheSameContent", Mode::OneToOne, {"Ann|1=1", "Bob|1=2"}, {"Bob|1=2"}, {"1="}},
    {"ANameInOtherCaseAndSpacing", Mode::OneToOne, {"Ann  Smith|1=1"}, {"ann smith|2=7"}, {"0"}},
    {"ValuesThatClashStayApart", Mode::OneToOne, {"Ann|1=1"}, {"Ann|1=2"}, {"clash 0"}},
    {"TheSameNumberInAnotherFieldIsNoClash", Mode::OneToOne, {"Ann|1=5"}, {"Ann|4=5"}, {"0"}},
    {"TheFirstOfTheNameThatFits", Mode::OneToOne, {"Ann|1=1", "Ann|1=2", "Ann|1=3"}, {"Ann|1=2|2=9"}, {"1"}},
    {"NoOneOfThatName", Mode::OneToOne, {"Ann|1=1"}, {"Bob|1=1"}, {"-"}},
    // Ann Smith and two of her cards without clashing values: one to one,
    // the second finds her taken; many to one, both fold into her entry.
    {"TwoOfOnePersonOneToOne", Mode::OneToOne, {"Ann Smith|1=1"}, {"Ann Smith|2=7", "Ann Smith|3=8"},
     {"0", "taken 0"}},
    {"TwoOfOnePersonManyToOne", Mode::ManyToOne, {"Ann Smith|1=1"}, {"Ann Smith|2=7", "Ann Smith|3=8"}, {"0", "0"}},
    // What folded in counts: a second mobile then clashes with the first.
    {"AFoldedValueCountsForTheNext", Mode::ManyToOne, {"Ann|1=1"}, {"Ann|2=7", "Ann|2=8"}, {"0", "clash 0"}},
    {"AnAddedRowIsFoundNext", Mode::ManyToOne, {}, {"Cy|1=3", "Cy|2=4"}, {"-", "0"}},
    {"TheSameContentAgainManyToOne", Mode::ManyToOne, {"Ann|1=1"}, {"Ann|1=1", "Ann|1=1"}, {"0=", "0="}},
    {"TheSameContentTwiceOneToOne", Mode::OneToOne, {"Ann|1=1", "Ann|1=1"}, {"Ann|1=1", "Ann|1=1", "Ann|1=1"},
     {"0=", "1=", "taken 0"}},
    // A row merged into is found by what it holds now, not by what it held.
    {"ContentAfterAFold", Mode::ManyToOne, {"Ann|1=1"}, {"Ann|2=7", "Ann|1=1|2=7"}, {"0", "0="}},
};
INSTANTIATE_TEST_SUITE_P(Cases, People, ::testing::ValuesIn(kPeople),
                         [](const auto& info) { return std::string(info.param.name); });

// Every exact pair first: a name match never takes the entry that another
// holds exactly.
TEST(PairPeople, ExactPairsComeBeforeNames)
{
    const EntryTable a = people({"Ann|2=7", "Ann|1=1"});
    const EntryTable b = people({"Ann|1=1", "Ann|3=9"});
    const Pairing p = pair_people(a, {0, 1}, b, {0, 1}, MergeRules{});
    ASSERT_EQ(p.partner.size(), 2U);
    EXPECT_EQ(p.partner[0], std::optional<std::size_t>(1)) << "the name takes the other Ann";
    EXPECT_EQ(p.partner[1], std::optional<std::size_t>(0)) << "the exact pair";
    EXPECT_TRUE(p.apart.empty());
}

// A name thousands of entries share is matched in linear time.
TEST(PairPeople, AThousandOfOneNameCostLinearWork)
{
    EntryTable a, b;
    for (int i = 0; i < 4000; ++i) {
        a.push_back(person("x|1=" + std::to_string(i)));
        b.push_back(person("x|2=" + std::to_string(i)));
    }
    std::vector<std::size_t> all(4000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const Pairing p = pair_people(a, all, b, all, MergeRules{});
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(p.partner[i], std::optional<std::size_t>(i));
}

} // namespace
