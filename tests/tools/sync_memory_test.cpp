// zarnu-book sync's peak memory, from the kernel's count, over the shapes
// of input that once took hundreds of megabytes: whatever the shape, a run
// stays within 64 MiB, and its peak stays flat as the contacts grow.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/peak_memory.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using zarnu::test::kSanitized;
constexpr const char* kNoBoundsHere = "the sanitizers' shadow memory and quarantine make peaks of their own; the "
                                      "memory bounds hold in the plain build";

constexpr long kMiB = 1024;               // in KiB, as the kernel counts
constexpr long kPromise = 64 * kMiB;      // any input up to 32 MiB
constexpr std::size_t kStatusLimit = std::size_t{32} << 20;

class SyncMemory : public ::testing::Test {
public:
    zarnu::test::TempDir dir;

    std::string file(const std::string& name) const { return dir.file(name); }
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // zarnu-book with `args`, its peak; what it said is in the file "said".
    zarnu::test::Peak measure(const std::vector<std::string>& args) const
    {
        return zarnu::test::run_measured(ZARNU_BOOK_EXE, args, "/dev/null", file("said"));
    }
    // A split address book of `n` people, each with two numbers, an
    // address and a note, as an import writes it.
    void book(const std::string& name, std::size_t n) const
    {
        {
            std::ofstream out(file(name + ".csv"), std::ios::binary);
            out << "Name,Home Phone,Mobile Phone,Home E-mail,Notes\r\n";
            for (std::size_t i = 0; i < n; ++i)
                out << "Person " << i << " Smith,01632 " << 960000 + i << ",07700 " << 900000 + i << ",p" << i
                    << "@example.org,A note for " << i << "\r\n";
        }
        ASSERT_EQ(measure({"import", file(name + ".csv"), "-o", file(name + ".qdl"), "--name", "B", "--user", "U",
                           "--split"})
                      .code,
                  0)
            << slurp("said");
    }
    // A folder of `n` cards of a name and a number each.
    void tinyCards(const std::string& folder, std::size_t n) const
    {
        fs::create_directories(file(folder));
        for (std::size_t i = 0; i < n; ++i)
            std::ofstream(file(folder + "/c" + std::to_string(i) + ".vcf"), std::ios::binary)
                << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" << i << "\r\nFN:P " << i << "\r\nTEL:" << i
                << "\r\nEND:VCARD\r\n";
    }
    // A status of records like a sync writes, of `bytes` or just less,
    // kept in step with `folder`; written a record at a time.
    void status(const std::string& name, std::size_t bytes, const std::string& folder) const
    {
        std::ofstream out(file(name), std::ios::binary);
        std::string head = "{\"zarnu-sync\":2,\n\"folder\":\"" + folder + "\",\n\"cards\":[";
        out << head;
        std::size_t size = head.size();
        for (std::size_t i = 0;; ++i) {
            const std::string n = std::to_string(100000000 + i);
            const std::string record = std::string(i ? ",\n" : "\n") + "{\"uid\":\"urn:uuid:" + n +
                                       "-aaaa-bbbb-cccc-dddddddddddd\",\"file\":\"" + n +
                                       "-aaaa-bbbb-cccc-dddddddddddd.vcf\",\"digest\":[120,\"" + std::string(32, 'a') +
                                       "\"],\"entry\":[\"Person " + n + " Smith\",\"01632 960001\",\"07700 900001\","
                                       "null,null,null,null,\"p@example.org\",null,\"A note\"]}";
            if (size + record.size() + 3 > bytes) break;
            out << record;
            size += record.size();
        }
        out << "]}\n";
    }
};

// Each shape, what the run must say of it, and the most it may take.
struct Shape {
    const char* name;
    std::function<std::vector<std::string>(SyncMemory&)> make; // the files; the arguments
    int code;
    std::vector<std::string> says;
    long boundKiB;
};

class SyncShapeTest : public SyncMemory, public ::testing::WithParamInterface<Shape> {};

TEST_P(SyncShapeTest, StaysWithinItsBound)
{
    if (kSanitized) GTEST_SKIP() << kNoBoundsHere;
    book("b", 1);
    const std::vector<std::string> args = GetParam().make(*this);
    const zarnu::test::Peak peak = measure(args);
    const std::string said = slurp("said");
    EXPECT_EQ(peak.code, GetParam().code) << said;
    for (const std::string& words : GetParam().says) EXPECT_NE(said.find(words), std::string::npos) << said;
    EXPECT_LT(peak.maxRssKiB, GetParam().boundKiB) << "peak " << peak.maxRssKiB << " KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SyncShapeTest,
    ::testing::Values(
        // Read a record at a time, to the folder it names (another one).
        Shape{"a_status_of_32_MiB_is_read",
              [](SyncMemory& t) {
                  t.status("b.qdl.sync", kStatusLimit, "/elsewhere");
                  fs::create_directories(t.file("cards"));
                  return std::vector<std::string>{"sync", t.file("b.qdl"), t.file("cards")};
              },
              1, {"kept in step with /elsewhere"}, kPromise},
        // Refused by name, before a byte of it is read.
        Shape{"a_status_past_32_MiB_is_refused",
              [](SyncMemory& t) {
                  t.status("b.qdl.sync", kStatusLimit + 4096, "/elsewhere");
                  fs::resize_file(t.file("b.qdl.sync"), 200u << 20); // and on, to 200 MB
                  fs::create_directories(t.file("cards"));
                  return std::vector<std::string>{"sync", t.file("b.qdl"), t.file("cards")};
              },
              1, {"b.qdl.sync: larger than a sync status can be (32 MiB)"}, 16 * kMiB},
        // Each card held as its name, REV, UID and digest: 64 MiB holds
        // far more, and a card costs well under a KiB (see below).
        Shape{"a_folder_of_20000_tiny_cards",
              [](SyncMemory& t) {
                  t.tinyCards("cards", 20000);
                  return std::vector<std::string>{"sync", t.file("b.qdl"), t.file("cards"), "--split"};
              },
              0, {"to the book 20000 new"}, kPromise},
        // Each card read whole, one at a time.
        Shape{"two_cards_of_8_MiB_of_empty_x_lines",
              [](SyncMemory& t) {
                  fs::create_directories(t.file("cards"));
                  for (const char* name : {"x", "y"}) {
                      std::ofstream out(t.file(std::string("cards/") + name + ".vcf"), std::ios::binary);
                      out << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" << name << "\r\nFN:" << name << "\r\n";
                      for (std::size_t n = 0; n < (8u << 20) / 6 - 16; ++n) out << "X-A:\r\n";
                      out << "END:VCARD\r\n";
                  }
                  return std::vector<std::string>{"sync", t.file("b.qdl"), t.file("cards")};
              },
              0, {"to the book 2 new"}, kPromise},
        // The books read one after another, their entries packed.
        Shape{"a_set_of_48_split_books",
              [](SyncMemory& t) {
                  t.book("s", 48 * 200);
                  EXPECT_TRUE(fs::exists(t.file("s-40.qdl"))) << "a set of some 48 books";
                  return std::vector<std::string>{"sync", t.file("s.qdl"), t.file("cards"), "--split"};
              },
              0, {"to the folder 9600 new"}, kPromise}),
    [](const auto& info) { return std::string(info.param.name); });

// A tiny card costs the run well under a KiB: the peak at 20,000 cards is
// within 20 MiB of the peak at 2,000.
TEST_F(SyncMemory, ATinyCardCostsLessThanAKiB)
{
    if (kSanitized) GTEST_SKIP() << kNoBoundsHere;
    std::vector<long> peaks;
    for (const std::size_t n : {2000U, 20000U}) {
        const std::string name = "b" + std::to_string(n);
        book(name, 1);
        tinyCards(name + "cards", n);
        const zarnu::test::Peak p = measure({"sync", file(name + ".qdl"), file(name + "cards"), "--split"});
        ASSERT_EQ(p.code, 0) << slurp("said");
        peaks.push_back(p.maxRssKiB);
    }
    EXPECT_LT(peaks[1] - peaks[0], 18000L) << "peak " << peaks[0] << " KiB at 2,000 cards, " << peaks[1]
                                           << " KiB at 20,000";
}

// Sync's peak is flat in the number of contacts: a first sync of the
// book's N contacts to an empty folder (N cards written), then one after
// the folder changed every card (N entries changed in the book), each
// within 8 MiB at 5,000 contacts of its peak at 200.
TEST_F(SyncMemory, ThePeakIsFlatInTheNumberOfContacts)
{
    if (kSanitized) GTEST_SKIP() << kNoBoundsHere;
    std::vector<long> first, changed;
    for (const std::size_t n : {200U, 2000U, 5000U}) {
        const std::string name = "b" + std::to_string(n);
        book(name, n);
        zarnu::test::Peak p = measure({"sync", file(name + ".qdl"), file(name + "cards"), "--split"});
        ASSERT_EQ(p.code, 0) << slurp("said");
        first.push_back(p.maxRssKiB);
        std::size_t edited = 0;
        for (const auto& card : fs::directory_iterator(file(name + "cards"))) {
            std::ifstream in(card.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string text = ss.str();
            const auto at = text.find("01632 96");
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, 8, "01632 97");
            in.close();
            std::ofstream(card.path(), std::ios::binary) << text;
            ++edited;
        }
        ASSERT_EQ(edited, n);
        p = measure({"sync", file(name + ".qdl"), file(name + "cards")});
        ASSERT_EQ(p.code, 0) << slurp("said");
        EXPECT_NE(slurp("said").find("to the book 0 new, " + std::to_string(n) + " changed"), std::string::npos)
            << slurp("said");
        changed.push_back(p.maxRssKiB);
    }
    EXPECT_LT(first[2], first[0] + 8 * kMiB)
        << "first sync: " << first[0] << ", " << first[1] << ", " << first[2] << " KiB at 200, 2,000, 5,000";
    EXPECT_LT(changed[2], changed[0] + 8 * kMiB)
        << "every card changed: " << changed[0] << ", " << changed[1] << ", " << changed[2]
        << " KiB at 200, 2,000, 5,000";
}

} // namespace
