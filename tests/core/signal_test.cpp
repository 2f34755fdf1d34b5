// The signal under reentrancy: slots that change the connections, emit
// again, or destroy what emits while an emission is under way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/book_session.hpp"
#include "core/signal.hpp"
#include "../support/recording_messages.hpp"

using namespace zarnu;

namespace {

static_assert(!std::is_copy_constructible_v<Signal<>> && !std::is_copy_assignable_v<Signal<>>);
static_assert(!std::is_move_constructible_v<Signal<int>>);
static_assert(!std::is_copy_constructible_v<BookSession>, "a copy would share its slots with the original");

TEST(Signal, SlotsRunInOrderAndAConnectionEndsWithItsHolder)
{
    Signal<int> s;
    std::vector<std::string> heard;
    Connection a = s.connect([&](int v) { heard.push_back("a" + std::to_string(v)); });
    {
        const Connection b = s.connect([&](int v) { heard.push_back("b" + std::to_string(v)); });
        s.notify(1);
    }
    s.notify(2);
    a.reset();
    s.notify(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2"}));
}

// Each row: what the first of three slots does while the signal emits, and
// which slots are heard in that emission and in the next one.
struct Reentry {
    const char* what;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

class SignalReentry : public ::testing::TestWithParam<Reentry> {};

TEST_P(SignalReentry, ChangesMadeByASlotTakeEffectAsStated)
{
    Signal<> s;
    std::vector<std::string> heard;
    std::vector<Connection> c(4);
    int depth = 0;
    const std::string what = GetParam().what;
    c[0] = s.connect([&] {
        heard.push_back("A");
        if (what == "disconnects itself") c[0].reset();
        if (what == "disconnects the next") c[1].reset();
        if (what == "connects another") c[3] = s.connect([&] { heard.push_back("D"); });
        if (what == "emits again" && depth++ == 0) s.notify();
        if (what == "disconnects every slot") c.clear(), c.resize(4);
    });
    c[1] = s.connect([&] { heard.push_back("B"); });
    c[2] = s.connect([&] { heard.push_back("C"); });
    s.notify();
    EXPECT_EQ(heard, GetParam().first);
    heard.clear();
    if (what == "connects another") c[0].reset(); // one more D only
    s.notify();
    EXPECT_EQ(heard, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SignalReentry,
    ::testing::Values(Reentry{"does nothing", {"A", "B", "C"}, {"A", "B", "C"}},
                      Reentry{"disconnects itself", {"A", "B", "C"}, {"B", "C"}},
                      Reentry{"disconnects the next", {"A", "C"}, {"A", "C"}},
                      Reentry{"connects another", {"A", "B", "C"}, {"B", "C", "D"}},
                      Reentry{"emits again", {"A", "A", "B", "C", "B", "C"}, {"A", "B", "C"}},
                      Reentry{"disconnects every slot", {"A"}, {}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A slot that destroys the object that owns the signal, as a window does
// when it closes the session's owner: the emission stops there, and nothing
// freed is read (AddressSanitizer holds the test to it).
TEST(Signal, ASlotThatDestroysTheOwnerEndsTheEmission)
{
    struct Owner {
        Signal<std::string> changed;
    };
    auto owner = std::make_unique<Owner>();
    std::vector<std::string> heard;
    std::vector<Connection> c;
    c.push_back(owner->changed.connect([&](const std::string& v) {
        heard.push_back("first " + v);
        owner.reset();
    }));
    c.push_back(owner->changed.connect([&](const std::string& v) { heard.push_back("second " + v); }));
    owner->changed.notify("x");
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"first x"}));
    c.clear(); // connections that outlive their signal disconnect quietly
}

TEST(Signal, ASlotThatDestroysTheSessionEndsItsOperation)
{
    class NoStore : public TextStore {
        std::string load(const std::string&) override { throw TextStoreError("none"); }
        void save(const std::string&, const std::string&, Readers) override {}
    } store;
    test::RecordingMessages messages;
    FieldSplitter splitter{messages};
    auto session = std::make_unique<BookSession>(store, messages, splitter);
    int after = 0;
    const Connection a = session->stateChanged.connect([&] { session.reset(); });
    const Connection b = session->stateChanged.connect([&] { ++after; });
    session->editEntry(); // emits stateChanged and returns
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(after, 0);
}

} // namespace
