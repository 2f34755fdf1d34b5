// The peak memory of zarnu-book over the largest inputs it reads (32 MiB),
// as the kernel counts it for the child (ru_maxrss, the mapped file's pages
// included): each shape of file that once took several times its size, on
// the path a user takes with it, a refusal or a split into many books.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/peak_memory.hpp"
#include "../support/temp_dir.hpp"
#include "contacts/import.hpp"

namespace zarnu::test {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr long kMostKiB = 64L * 1000L; // 64 MB


// zarnu-book with `args`, its output to /dev/null; its exit code and peak.
Peak run_measured(const std::vector<std::string>& args) { return zarnu::test::run_measured(ZARNU_BOOK_EXE, args); }

// Writes `each(n)` for n = 1, 2, ... while the file stays under `size`.
void write_records(const std::string& path, std::size_t size, const std::function<std::string(std::size_t)>& each,
                   const std::string& head = {}, const std::string& tail = {})
{
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::size_t written = head.size() + tail.size();
    for (std::size_t n = 1;; ++n) {
        const std::string one = each(n);
        if (written + one.size() > size) break;
        out << one;
        written += one.size();
    }
    out << tail;
}

std::string utf16le(const std::string& ascii_or_latin1)
{
    std::string out;
    for (const char c : ascii_or_latin1) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Shape {
    const char* name;
    // Writes the input into the folder and returns zarnu-book's arguments.
    std::function<std::vector<std::string>(const TempDir&)> make;
    int code; // the exit the path ends in
};

// A new book of a split import, or a new one refused for want of --split.
std::vector<std::string> into_new(const TempDir& dir, const std::string& file, bool split,
                                  std::vector<std::string> more = {})
{
    std::vector<std::string> a{"import", dir.file(file), "-o", dir.file("new.qdl"), "--name", "N", "--user", "U"};
    if (split) a.push_back("--split");
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// What a row or a record holds that the book leaves out (an attribute or
// a column with no place), so that the books written stay few.
const std::string kFiller(160, 'f');

// An LDIF of people known by their e-mail addresses alone: each entry is
// named from it, and said so (the lines once held all, 80 MB and more).
void ldif_by_address(const TempDir& dir)
{
    write_records(dir.file("people.ldif"), 31 * kMiB, [](std::size_t n) {
        const std::string mail = "p" + std::to_string(n) + "@x.org";
        return "dn: mail=" + mail + "\nobjectclass: person\nmail: " + mail + "\nx-filler: " + kFiller + "\n\n";
    });
}

const Shape kShapes[] = {
    {"LdifOf31MiBSplit",
     [](const TempDir& dir) {
         ldif_by_address(dir);
         return into_new(dir, "people.ldif", true);
     },
     0},
    {"LdifOf31MiBRefusedWithoutSplit",
     [](const TempDir& dir) {
         ldif_by_address(dir);
         return into_new(dir, "people.ldif", false);
     },
     1},
    {"LdifOf31MiBIntoABookRefused",
     [](const TempDir& dir) {
         ldif_by_address(dir);
         std::ofstream(dir.file("one.csv"), std::ios::binary) << "Name,Home Phone\r\nAnn,1\r\n";
         if (run_measured({"import", dir.file("one.csv"), "-o", dir.file("book.qdl"), "--name", "N", "--user", "U"})
                 .code != 0)
             return std::vector<std::string>{"no book to import into"};
         return std::vector<std::string>{"import", dir.file("people.ldif"), "--into", dir.file("book.qdl")};
     },
     1},
    // Every name one a book cannot store: the plan reads the whole file,
    // and each value refused was held.
    {"LdifOf31MiBOfUnstorableNamesSplitRefused",
     [](const TempDir& dir) {
         write_records(dir.file("cyrillic.ldif"), 31 * kMiB, [](std::size_t n) {
             return "dn: cn=p" + std::to_string(n) + "\ncn: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD " + std::to_string(n) +
                    "\ntelephoneNumber: " + std::to_string(n) + "\n\n";
         });
         return into_new(dir, "cyrillic.ldif", true);
     },
     1},
    // One card of 4 MiB: 190,000 small properties, parsed as one tree
    // took 86 MB.
    {"JcardOf4MiBOfSmallProperties",
     [](const TempDir& dir) {
         write_records(
             dir.file("card.json"), 4 * kMiB - 64, [](std::size_t) { return std::string(R"(,["x-a",{},"text","a"])"); },
             R"(["vcard",[["version",{},"text","4.0"],["fn",{},"text","Ann"])", "]]");
         return into_new(dir, "card.json", false);
     },
     0},
    // ... and one value of two million parts: 98 MB.
    {"JcardOf4MiBOfOneLongValue",
     [](const TempDir& dir) {
         write_records(
             dir.file("card.json"), 4 * kMiB - 64, [](std::size_t) { return std::string(",1"); },
             R"(["vcard",[["version",{},"text","4.0"],["fn",{},"text","Ann"],["x-b",{},"text",[1)", "]]]]");
         return into_new(dir, "card.json", false);
     },
     0},
    // UTF-16 of letters past ASCII: decoded whole while mapped, as the
    // string grew, 77 MB for 31 MiB.
    {"Utf16VcardOf28MiBRefusedWithoutSplit",
     [](const TempDir& dir) {
         write_records(
             dir.file("cards.vcf"), 28 * kMiB,
             [](std::size_t n) {
                 return utf16le("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xC9mile Z\xF6llner " + std::to_string(n) +
                                "\r\nTEL:" + std::to_string(n) + "\r\nEND:VCARD\r\n");
             },
             "\xFF\xFE");
         return into_new(dir, "cards.vcf", false);
     },
     1},
    {"Utf16VcardOf28MiBSplit",
     [](const TempDir& dir) {
         write_records(
             dir.file("cards.vcf"), 28 * kMiB,
             [](std::size_t n) {
                 return utf16le("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xC9mile Z\xF6llner " + std::to_string(n) +
                                "\r\nTEL:" + std::to_string(n) + "\r\nX-FILLER:" + kFiller + "\r\nEND:VCARD\r\n");
             },
             "\xFF\xFE");
         return into_new(dir, "cards.vcf", true);
     },
     0},
    // A CSV of rows without a name, each named from its address and said so.
    {"CsvOf32MiBSplit",
     [](const TempDir& dir) {
         write_records(
             dir.file("rows.csv"), 32 * kMiB - 1,
             [](std::size_t n) { return "p" + std::to_string(n) + "@x.org,1," + kFiller + "\r\n"; },
             "E-mail Address,Home Phone,Filler\r\n");
         return into_new(dir, "rows.csv", true);
     },
     0},
    {"CsvOf32MiBRefusedWithoutSplit",
     [](const TempDir& dir) {
         write_records(
             dir.file("rows.csv"), 32 * kMiB - 1,
             [](std::size_t n) { return "Person " + std::to_string(n) + ",01632 " + std::to_string(n) + "\r\n"; },
             "Name,Home Phone\r\n");
         return into_new(dir, "rows.csv", false);
     },
     1},
};

class InputMemory : public ::testing::TestWithParam<Shape> {};

TEST_P(InputMemory, StaysWithin64MB)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory and quarantine make the peak no measure of the program's";
    const TempDir dir;
    const std::vector<std::string> args = GetParam().make(dir);
    ASSERT_GT(args.size(), 1u) << args.front();
    const Peak peak = run_measured(args);
    EXPECT_EQ(peak.code, GetParam().code) << GetParam().name;
    EXPECT_LE(peak.maxRssKiB, kMostKiB) << GetParam().name << ": peak " << peak.maxRssKiB << " KiB";
    std::cout << GetParam().name << ": peak " << peak.maxRssKiB << " KiB\n";
}

// What is held only so far is still counted whole: the summary shows its
// first lines and the number of the rest, and a refusal names every value.
TEST(InputMemory, LinesPastThoseHeldAreCountedInTheSummary)
{
    const TempDir dir;
    const std::size_t rows = contacts::kNoticesKept + 500;
    {
        std::ofstream named(dir.file("rows.csv"), std::ios::binary);
        std::ofstream greek(dir.file("greek.csv"), std::ios::binary);
        named << "E-mail Address,Home Phone\r\n";
        greek << "Name,Home Phone\r\n";
        for (std::size_t n = 1; n <= rows; ++n) {
            named << "p" << n << "@x.org,1\r\n";
            greek << "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7 " << n << ",1\r\n"; // "Ελένη": no Windows-1252
        }
    }
    const auto said = [&](const std::string& file, const std::string& out) {
        const std::string err = dir.file(out + ".err");
        const std::string command = std::string(ZARNU_BOOK_EXE) + " import " + dir.file(file) + " -o " +
                                    dir.file(out + ".qdl") + " --name N --user U --split 2>" + err;
        const int rc = std::system(command.c_str());
        std::ifstream in(err, std::ios::binary);
        return std::make_pair(rc, std::string(std::istreambuf_iterator<char>(in), {}));
    };
    const auto [namedRc, named] = said("rows.csv", "named");
    EXPECT_EQ(namedRc, 0);
    EXPECT_NE(named.find("rows.csv: ... and " + std::to_string(rows - 50) + " more lines like these\n"),
              std::string::npos)
        << named.substr(0, 2000);
    const auto [greekRc, greek] = said("greek.csv", "greek");
    EXPECT_NE(greekRc, 0);
    EXPECT_NE(greek.find(": " + std::to_string(rows) + " value(s) hold characters a phone book cannot store"),
              std::string::npos)
        << greek.substr(greek.size() > 2000 ? greek.size() - 2000 : 0);
    EXPECT_NE(greek.find("greek.csv: ... and " + std::to_string(rows - 50) + " more lines like these\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shapes, InputMemory, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarnu::test
