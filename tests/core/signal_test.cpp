// The signal under reentrancy: slots that change the connections, emit
// again, or destroy what emits while an emission is under way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <functional>
#include <ostream>

#include "core/book_session.hpp"
#include "core/cipher.hpp"
#include "core/signal.hpp"
#include "../support/memory_store.hpp"
#include "../support/recording_messages.hpp"

using namespace zarnu;

namespace {

// Checked while compiling, so a signal that became copyable would stop the build instead of
// failing a run.
static_assert(!std::is_copy_constructible_v<Signal<>> && !std::is_copy_assignable_v<Signal<>>);
// False for a move also rules out a copy standing in for it, since a copy constructor taking a
// const reference would accept a temporary. A signal therefore keeps one address for its whole
// life.
static_assert(!std::is_move_constructible_v<Signal<int>>);
static_assert(!std::is_copy_constructible_v<BookSession>, "a copy would share its slots with the original");

TEST(Signal, SlotsRunInOrderAndAConnectionEndsWithItsHolder)
{
    Signal<int> s;
    std::vector<std::string> heard;
    Connection a = s.connect([&](int v) { heard.push_back("a" + std::to_string(v)); });
    {
        // This holder dies at the closing brace, so 1 reaches both slots and 2 reaches just the
        // first. The 3 comes after a.reset() and reaches neither, which leaves a1, b1, a2.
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
    // Places 0 to 2 hold the slots A, B and C; place 3 stays empty until the row that connects D
    // fills it.
    std::vector<Connection> c(4);
    int depth = 0;
    const std::string what = GetParam().what;
    c[0] = s.connect([&] {
        heard.push_back("A");
        if (what == "disconnects itself") c[0].reset();
        if (what == "disconnects the next") c[1].reset();
        // D joins while the emission is under way and has to wait for the next one: this round
        // stays A, B, C.
        if (what == "connects another") c[3] = s.connect([&] { heard.push_back("D"); });
        // Just the first run of A emits again, or the recursion would have no end. The inner
        // emission runs whole before the outer goes on: A, then A, B, C, then B, C. In the second
        // round depth is already 1, so A does not nest.
        if (what == "emits again" && depth++ == 0) s.notify();
        // Clearing drops the running slot's own connection along with the others, so B and C are
        // not heard even in this emission. The resize gives back four empty places, which keeps
        // the indexes used elsewhere in the test valid.
        if (what == "disconnects every slot") c.clear(), c.resize(4);
    });
    c[1] = s.connect([&] { heard.push_back("B"); });
    c[2] = s.connect([&] { heard.push_back("C"); });
    s.notify();
    EXPECT_EQ(heard, GetParam().first);
    heard.clear();
    // With A still connected, the next emission would run it again and put a fresh D in c[3] over
    // the one being tested.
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
        // Last in the slot, as the signal that holds this slot goes with the owner and the
        // captures may go too. The pointer itself is a local of the test, so it can be checked for
        // null afterwards.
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
    // Connected first, so it runs ahead of the counting slot below; after stays 0 if the emission
    // ends with the session.
    const Connection a = session->stateChanged.connect([&] { session.reset(); });
    const Connection b = session->stateChanged.connect([&] { ++after; });
    session->editEntry(); // emits stateChanged and returns
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(after, 0);
}

// Every operation that tells the windows more than once, with a slot that
// destroys the session at each of its emissions in turn: the operation ends
// there and reads nothing freed (AddressSanitizer holds the test to it).
struct Operation {
    const char* name;
    std::function<void(BookSession&, test::MemoryStore&, test::RecordingMessages&)> setUp;
    // Makes the call under test. The session may be gone when that call returns, so it has to be
    // the last use of the reference.
    std::function<void(BookSession&)> run;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// bytes of the struct when a row fails.
void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }

Entry named(const std::string& n)
{
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = n;
    return e;
}

// Stores a book as enciphered text, the form the session reads back. ASSERT_EQ returns from this
// function alone: a caller goes on after a failure here, though the test is marked failed.
void put(test::MemoryStore& store, const std::string& path, const BookHeader& h, const EntryTable& entries)
{
    std::string text;
    ASSERT_EQ(encipher(book_text(h, entries), text), CipherStatus::Ok);
    store.files[path] = text;
}

const BookHeader kPlain{"Family", "Ann", "", "d", "t"};
const BookHeader kLockedBook{"Secret", "Bea", "pw", "d", "t"};

void withBook(BookSession& s, test::MemoryStore& store, test::RecordingMessages&)
{
    put(store, "b", kPlain, {named("A"), named("B")});
    put(store, "locked", kLockedBook, {named("S")});
    put(store, "new", {"New", "U", "", "d", "t"}, {});
    ASSERT_TRUE(s.openBook("b"));
}
void withChanges(BookSession& s, test::MemoryStore& store, test::RecordingMessages& m)
{
    withBook(s, store, m);
    ASSERT_TRUE(s.addOrReplaceEntry(named("C")));
}

class DestroyedInASlot : public ::testing::TestWithParam<Operation> {};

TEST_P(DestroyedInASlot, EndsTheOperationAtEachEmission)
{
    const Operation& op = GetParam();
    // Runs the operation once on a store and session of its own, so that one run cannot affect the
    // next. Without a number it counts the emissions; with one it destroys the session at that
    // emission.
    auto emissions = [&](std::optional<int> destroyAt) {
        test::MemoryStore store;
        test::RecordingMessages messages;
        FieldSplitter splitter{messages};
        auto session = std::make_unique<BookSession>(store, messages, splitter);
        op.setUp(*session, store, messages);
        // Set after setUp, so that the answer is there for a question the operation itself asks,
        // such as whether to save.
        messages.answers = {MsgAnswer::Yes};
        int heard = 0;
        // With destroyAt at 2, the first call makes heard 1 and the second makes it 2 and resets
        // the session. The count never comes back to 2, so the reset happens once.
        auto slot = [&] {
            if (destroyAt && ++heard == *destroyAt) session.reset();
            else if (!destroyAt) ++heard;
        };
        std::vector<Connection> c;
        c.push_back(session->stateChanged.connect(slot));
        c.push_back(session->tableChanged.connect([&](TableChange) { slot(); }));
        c.push_back(session->entryShown.connect([&](int) { slot(); }));
        c.push_back(session->fieldsCleared.connect(slot));
        c.push_back(session->passwordRequested.connect(slot));
        BookSession& s = *session;
        op.run(s);
        if (destroyAt) {
            // Also fails when this run emitted fewer times than the counting run, since the
            // session then survives.
            EXPECT_EQ(session, nullptr) << "destroyed at emission " << *destroyAt;
        }
        return heard;
    };
    const int total = emissions(std::nullopt);
    ASSERT_GE(total, 2) << "an operation of one emission has nothing after it";
    for (int at = 1; at <= total; ++at) emissions(at);
}

// Each name doubles as the test's suffix, so it has no spaces. Steps an operation depends on go in
// setUp, which runs before the slots are connected and so keeps their emissions out of the count.
const Operation kOperations[] = {
    {"OpenBook", [](BookSession&, test::MemoryStore& st, test::RecordingMessages&) { put(st, "b", kPlain, {named("A")}); },
     [](BookSession& s) { s.openBook("b"); }},
    {"OpenLockedBook", withBook, [](BookSession& s) { s.openBook("locked"); }},
    {"RightPassword", [](BookSession& s, test::MemoryStore& st, test::RecordingMessages& m) {
         withBook(s, st, m);
         ASSERT_TRUE(s.openBook("locked"));
     },
     [](BookSession& s) { s.checkPassword("pw"); }},
    {"CancelPassword", [](BookSession& s, test::MemoryStore& st, test::RecordingMessages& m) {
         withBook(s, st, m);
         ASSERT_TRUE(s.openBook("locked"));
     },
     [](BookSession& s) { s.cancelPassword(); }},
    {"BeginNewBook", withChanges, [](BookSession& s) { s.beginNewBook(); }},
    {"NewBookCreated", withBook, [](BookSession& s) { s.newBookCreated("new"); }},
    {"SaveBook", withChanges, [](BookSession& s) { s.saveBook(); }},
    {"SaveBookMerging", [](BookSession& s, test::MemoryStore& st, test::RecordingMessages& m) {
         withChanges(s, st, m);
         // Replaces the stored b behind the open session, adding Z, so the save meets a file that
         // holds an entry the session has not read.
         put(st, "b", kPlain, {named("A"), named("B"), named("Z")});
     },
     [](BookSession& s) { s.saveBook(); }},
    {"CloseBookSaving", withChanges, [](BookSession& s) { s.closeBook(); }},
    {"MayQuitSaving", withChanges, [](BookSession& s) { s.mayQuit(); }},
    {"SelectEntry", withBook, [](BookSession& s) { s.selectEntry(1); }},
    {"AddNewMode", [](BookSession& s, test::MemoryStore& st, test::RecordingMessages& m) {
         withBook(s, st, m);
         s.selectEntry(0);
     },
     [](BookSession& s) { s.addNewMode(); }},
    {"ReplaceEntry", [](BookSession& s, test::MemoryStore& st, test::RecordingMessages& m) {
         withBook(s, st, m);
         s.selectEntry(0);
         s.editEntry();
     },
     [](BookSession& s) { s.addOrReplaceEntry(named("A2")); }},
    {"RemoveEntry", [](BookSession& s, test::MemoryStore& st, test::RecordingMessages& m) {
         withBook(s, st, m);
         s.selectEntry(0);
     },
     [](BookSession& s) { s.removeEntry(); }},
};
INSTANTIATE_TEST_SUITE_P(Operations, DestroyedInASlot, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
