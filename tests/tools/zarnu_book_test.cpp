/*
 * Drives the built zarnu-book executable from outside, as a shell user would, and judges it by its
 * exit code, its two output streams and the files it leaves in a temporary folder. Tests store
 * books through the library (writeStored) and read results back through it (readBook), so a
 * command is not judged by its own reading alone. Most go through run(), which reuses the same
 * three stream files and so returns their contents by value. Memory tests start the tool through
 * runMeasured; prompt tests start it on a pseudo-terminal with forkpty. Parameterised suites feed
 * tables of command lines or large generated inputs through the same steps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <clocale>
#include <algorithm>
#include <cstdlib>
#include <locale.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <pty.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/split.hpp"
#include "core/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/rich_text_box.hpp"
#include "contacts/export.hpp"
#include "../support/slurp.hpp"
#include "../support/temp_dir.hpp"
#include "../support/parsed_book.hpp"
#include "../support/peak_memory.hpp"

using namespace zarnu;

namespace {

// zarnu-book's exit codes, as its --help and manual page give them.
constexpr int kFailed = 1, kUsage = 2, kWrongPassword = 3, kNoPassword = 4;

// What one run left behind, copied out of the stream files so that a test can hold several
// outcomes and compare them after later runs have overwritten those files.
struct Outcome {
    // The exit status the shell passed on, or -1 when the shell did not exit normally. No expected
    // code is negative, so -1 fails a comparison with any of them.
    int code;
    std::string out;
    std::string err;
};

using zarnu::test::slurp;

// GoogleTest builds a new object of this class for each test, so every test starts with an empty
// folder and may use names such as b.qdl freely. Within one test the files stay from run to run,
// which the tests of --force, --into and sync depend on.
class ZarnuBook : public ::testing::Test {
protected:
    test::TempDir dir;

    // Puts `args` into a shell line as it stands, so a path has to come through q() and shell
    // characters in it act as such. A `locale` becomes an LC_ALL assignment in front of the
    // command, which changes the tool's environment and leaves the test's own alone.
    Outcome run(const std::string& args, const std::string& input = "", const std::string& locale = "")
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the shell opens it. It is written for an empty input too, so the tool
        // meets end of file at once and cannot wait on the terminal the tests were started from.
        std::ofstream(dir.file("stdin")) << input;
        const std::string cmd = (locale.empty() ? std::string() : "LC_ALL=" + locale + " ") + "'" + ZARNU_BOOK_EXE + "' " + args + " <'" + dir.file("stdin") +
                                "' >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
        // system() returns a wait status, not an exit code: a tool that ends with 3 comes back
        // here as an encoded value that WEXITSTATUS turns into 3. The stream files are read after
        // the call returns, when the shell and the tool have finished writing.
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir.file("stdout")), slurp(dir.file("stderr"))};
    }
    // The path of a file in the test's folder, in single quotes for a shell line. It escapes
    // nothing, so neither the folder's path nor `name` may hold a single quote. Calls that take no
    // shell, such as runMeasured, want dir.file(name) without the quotes.
    std::string q(const std::string& name) { return "'" + dir.file(name) + "'"; }

    // A book written as the program writes it.
    std::string writeStored(const std::string& name, const std::string& plain)
    {
        // The text takes the same two layers that readBook undoes in reverse: it is enciphered,
        // then saved as a rich text file. `plain` need not be a well-formed book, which lets tests
        // store a short text or an entry file as well. The path returned is unquoted, for slurp or
        // readBook; a command line needs q(name).
        std::string ciphered;
        EXPECT_EQ(encipher(plain, ciphered), CipherStatus::Ok);
        RichTextBox box;
        box.SetText(ciphered);
        box.SaveFile(dir.file(name));
        return dir.file(name);
    }
    // Builds an entry from its first fields and fills the rest with kNoneEntered. entry({"Cy",
    // "1"}) has the name Cy, the home phone 1 and eight fields reading "(None Entered)". An empty
    // string given explicitly stays empty, which is a different stored value. The order is name,
    // home, mobile and work phone, other, home and work fax, home and work e-mail, notes.
    static Entry entry(std::vector<std::string> f)
    {
        Entry e;
        // The loop runs over the entry's own field count, not over `f`: values past the last field
        // are ignored and `f` is not read beyond its end.
        for (std::size_t k = 0; k < kEntryFields; ++k) e.fields[k] = k < f.size() ? f[k] : kNoneEntered;
        return e;
    }
    // Reads a book through the library and not through the tool, so it needs no password even for
    // a locked book and can show the stored header, password included. It gives nullopt when the
    // text does not decipher, so callers check the result before they look at entries.
    static std::optional<ParsedBook> readBook(const std::string& path)
    {
        RichTextBox box;
        box.LoadFile(path);
        std::string plain;
        if (decipher(box.Text(), plain) != CipherStatus::Ok) return std::nullopt;
        return zarnu::test::parsed_book(plain);
    }
};

// The header used where a book's password is not the point. The order is book name, user,
// password, date and time of creation; the date and time are fixed texts, so tests can compare
// them exactly.
const BookHeader kHeader{"Family", "Ann", "", "22/12/2026", "10:00:00"};

// A book that is a header and nothing more still exports as a full JSON object with an empty
// "entries" list. That the password is reported as a yes or no, and that no key named "password"
// exists, is checked on the parsed object.
TEST_F(ZarnuBook, JsonOfABookWithoutEntries)
{
    writeStored("b.qdl", header_text(kHeader));
    const Outcome r = run("export " + q("b.qdl") + " --format json");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["name"], "Family");
    EXPECT_EQ(j["user"], "Ann");
    EXPECT_EQ(j["date_created"], "22/12/2026");
    EXPECT_EQ(j["time_created"], "10:00:00");
    EXPECT_EQ(j["has_password"], false);
    EXPECT_TRUE(j["entries"].empty());
    EXPECT_FALSE(j.contains("password"));
}

TEST_F(ZarnuBook, JsonKeepsStoredTextsAndDropsAnIncompleteGroup)
{
    // The text holds two whole entries and then "~x~y", the start of a third with two fields where
    // an entry has ten. The export keeps the two and drops the rest. The second entry's name is
    // stored empty and must come out as "", not as the placeholder that its unset fields carry.
    writeStored("b.qdl", book_text(kHeader, {entry({"Bob", "555 \"1\""}), entry({""})}) + "~x~y");
    const Outcome r = run("export " + q("b.qdl") + " --format json");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["entries"].size(), 2u);
    EXPECT_EQ(j["entries"][0]["home_phone"], "555 \"1\"");
    EXPECT_EQ(j["entries"][0]["notes"], "(None Entered)");
    EXPECT_EQ(j["entries"][1]["name"], "");
    // The order is looked up in the raw output because the parsed object cannot show it:
    // nlohmann's default object sorts its keys, which would put "home_phone" before "name"
    // whatever the tool wrote.
    EXPECT_LT(r.out.find("\"name\""), r.out.find("\"home_phone\"")) << "fields in entry order";
}

TEST_F(ZarnuBook, ShowPrintsTheHeaderButNeverThePassword)
{
    // The password is a word found nowhere else in the book, so the last check can search the
    // whole of standard output for it. It reaches the tool on standard input, the way
    // --password-stdin asks for it.
    writeStored("b.qdl", book_text({"Secret", "Bea", "hunter2", "d", "t"}, {entry({"Cy", "1"})}));
    const Outcome r = run("show " + q("b.qdl") + " --password-stdin", "hunter2\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Phone Book Name: Secret"), std::string::npos);
    EXPECT_NE(r.out.find("User Name: Bea"), std::string::npos);
    EXPECT_NE(r.out.find("1. Cy"), std::string::npos);
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
}

// A refused import says why, and nothing of what would have been moved or
// left out.
TEST_F(ZarnuBook, ARefusedImportListsOnlyWhy)
{
    // The card gives the import two things to say at once: a name with an omega, which a book
    // cannot store, and a second mobile number, for which an entry has no second mobile field. The
    // refusal for the first must be reported without a word on what would have become of the
    // second.
    std::ofstream(dir.file("o.vcf"), std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xCE\xA9mega\r\nUID:1\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL:2\r\nEND:VCARD\r\n";
    const Outcome r = run("import " + q("o.vcf") + " -o " + q("o.qdl") + " --name N --user U");
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("\"\xCE\xA9\" is outside Windows-1252"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("moved"), std::string::npos) << r.err;
}

// A note of several lines keeps them under its first.
TEST_F(ZarnuBook, ShowIndentsANotesLaterLines)
{
    // The note is the tenth field, so the other nine are written out before it. It is stored with
    // "\r\n" between its lines; show prints a plain "\n" and sets the second line in under the
    // first, past the 18 characters of the label "   Misc / Notes:  ".
    writeStored("b.qdl", book_text(kHeader, {entry({"Cy", "1", "", "", "", "", "", "", "", "one\r\ntwo"})}));
    const Outcome r = run("show " + q("b.qdl"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("   Misc / Notes:  one\n                  two\n"), std::string::npos) << r.out;
}

// The comparison is exact but for the line ending: "Hunter2" fails on its capital and "hunter2 "
// on its trailing blank, while "hunter2\n" passes. A wrong password ends with 3 and a missing one
// with 4, so a script can tell a bad password from a run that was given none.
TEST_F(ZarnuBook, PasswordRules)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "hunter2", "d", "t"}, {}));
    const std::string book = q("b.qdl");
    EXPECT_EQ(run("export " + book + " --format json --password-stdin", "hunter2\n").code, 0);
    const Outcome wrong = run("export " + book + " --format json --password-stdin", "Hunter2\n");
    EXPECT_EQ(wrong.code, kWrongPassword);
    EXPECT_NE(wrong.err.find("That Password is Incorrect"), std::string::npos);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_EQ(run("export " + book + " --format json --password-stdin", "hunter2 \n").code, kWrongPassword);
    EXPECT_EQ(run("export " + book + " --format json").code, kNoPassword) << "no terminal, no password";
    // A password among the arguments is refused as a usage error even when it is the right one.
    // The refusal has to come from the option itself, since the same word on standard input opened
    // the book above.
    const Outcome arg = run("export " + book + " --format json --password hunter2");
    EXPECT_EQ(arg.code, kUsage);
    EXPECT_NE(arg.err.find("not taken as arguments"), std::string::npos);
}

// One command line and the exit code it must end with. The name becomes part of the test's name,
// so it is made of letters and underscores.
struct ErrorCase {
    const char* name;
    // In here "@name" stands for a file in the test's folder; the test puts in the quoted path,
    // because the folder does not exist yet when this table is built.
    std::string args;
    int code;
};

class ZarnuBookErrors : public ZarnuBook, public ::testing::WithParamInterface<ErrorCase> {};

// Sets up three files for the table to name: a book with a header and no entries, a stored text of
// two fields that is too short for a book, and a file that is not rich text. Names such as
// none.qdl are deliberately not made.
TEST_P(ZarnuBookErrors, ExitCodes)
{
    writeStored("book.qdl", header_text(kHeader));
    writeStored("short.qdl", "a~b");
    std::ofstream(dir.file("plain.txt")) << "not rtf";
    std::string args = GetParam().args;
    // Replaces each "@name", up to the next blank or the end, with the quoted path. In "export
    // @book.qdl --format csv" p is 7 and end is 16, so the name is the 8 characters from 8 on and
    // 9 characters are replaced. The search starts from the front each time, so the folder's path
    // must hold no "@" or the loop would find it again.
    for (std::size_t p; (p = args.find("@")) != std::string::npos;) {
        const auto end = args.find(' ', p);
        const std::string name = args.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        args.replace(p, name.size() + 1, q(name));
    }
    const Outcome r = run(args);
    EXPECT_EQ(r.code, GetParam().code) << r.err;
    // An exit of 1 is about a file, so the message must hold the folder's path; a usage error is
    // about the command line and may name no file at all.
    if (r.code == kFailed) {
        EXPECT_NE(r.err.find(dir.path().string()), std::string::npos) << "names the file: " << r.err;
    }
}

// In the last case c.csv does not exist, yet the expected code is that of a usage error: the
// missing --name has to be found before the input is opened, or the run would end with 1 instead.
// The lambda turns the name field into the test's name, for which GoogleTest accepts letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ZarnuBook, ZarnuBookErrors, ::testing::Values(
    ErrorCase{"no_command", "", kUsage}, ErrorCase{"unknown_command", "frob", kUsage},
    ErrorCase{"bad_format", "export @book.qdl --format xml", kUsage}, ErrorCase{"missing_format", "export @book.qdl", kUsage},
    ErrorCase{"unknown_option", "show @book.qdl --verbose", kUsage}, ErrorCase{"help", "--help", 0},
    ErrorCase{"missing_file", "show @none.qdl", kFailed}, ErrorCase{"not_rtf", "show @plain.txt", kFailed},
    ErrorCase{"not_a_book", "show @short.qdl", kFailed}, ErrorCase{"book_as_entry", "entry @book.qdl", kFailed},
    ErrorCase{"unwritable_output", "export @book.qdl --format csv -o @gone/out.csv", kFailed},
    ErrorCase{"import_without_name", "import @c.csv -o @n.qdl --user u", kUsage}),
    [](const auto& info) { return std::string(info.param.name); });

// A book that is not there is said in the same words by every command,
// whether it reads the book or holds it first.
TEST_F(ZarnuBook, AMissingBookIsWordedAlike)
{
    // The CSV is real, so that for import the book is the one thing missing. Comparing the whole
    // of standard error, not a part, also proves that no command adds a second line, such as a
    // summary or a word on the folder "cards", which does not exist either.
    std::ofstream(dir.file("c.csv")) << "Name\r\nAnn\r\n";
    const std::string book = q("none.qdl");
    for (const std::string& line : {"show " + book, "export " + book + " --format csv",
                                   "import " + q("c.csv") + " --into " + book, "sync " + book + " " + q("cards")}) {
        const Outcome r = run(line);
        EXPECT_EQ(r.code, kFailed) << line;
        EXPECT_EQ(r.err, "zarnu-book: " + dir.file("none.qdl") + ": There is no file of that name.\n") << line;
    }
}

// Another program's book whose entries end in an empty field, kept whole
// (its text closed by one "~" more), takes a CSV whose last column is empty:
// what import --into writes reads back with every entry and field.
TEST_F(ZarnuBook, ImportIntoABookEndingInAnEmptyFieldWritesItWhole)
{
    // Both entries end in an empty note, so the book's text ends in a separator with nothing after
    // it. The extra "~" added when it is stored closes the text; with it the last empty note
    // survives reading, and without it the last entry counts as one field short, as
    // EveryReaderSaysABookWasReadOneEntryShort shows.
    Entry ann = entry({"Ann", "01632 960001"}), bob = entry({"Bob", "01632 960002"});
    ann.fields[9] = bob.fields[9] = "";
    writeStored("b.qdl", book_text(kHeader, {ann, bob}) + "~");
    std::ofstream(dir.file("c.csv")) << "Name,Mobile Phone,Notes\r\nBob,07700 900123,\r\n";
    const Outcome r = run("import " + q("c.csv") + " --into " + q("b.qdl"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("incomplete"), std::string::npos) << r.err;
    // The one change expected: field 2 is the mobile number, filled in from the CSV. The CSV's
    // empty Notes cell must leave Bob's empty note as it is and not turn it into the placeholder.
    bob.fields[2] = "07700 900123";
    // The first pass checks what the import above wrote. Its last line imports the same CSV again,
    // and the second pass checks that result, so a rewrite that lost or added a closing "~" at
    // each round would be seen.
    for (int read = 0; read < 2; ++read) {
        const auto back = readBook(dir.file("b.qdl"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->entries, (EntryTable{ann, bob})) << "Bob is read back, his notes empty";
        EXPECT_EQ(back->incompleteFields, 0U);
        // zarnu-book's own reading of it finds it whole too.
        const Outcome shown = run("show " + q("b.qdl"));
        ASSERT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.err, "");
        EXPECT_NE(shown.out.find("2. Bob"), std::string::npos) << shown.out;
        ASSERT_EQ(run("import " + q("c.csv") + " --into " + q("b.qdl")).code, 0) << "and again";
    }
}

// A book read one entry short by the format's rule (its last "~" taken as
// its end) is said so by every command that reads it.
TEST_F(ZarnuBook, EveryReaderSaysABookWasReadOneEntryShort)
{
    // The same two entries as in the test before, stored here without the closing "~". The text
    // then yields twenty fields less the last empty one: Ann whole, and nine fields for Bob, who
    // is not read.
    Entry ann = entry({"Ann", "01632 960001"}), bob = entry({"Bob", "01632 960002"});
    ann.fields[9] = bob.fields[9] = "";
    std::ofstream(dir.file("c.csv")) << "Name\r\nCy\r\n";
    std::filesystem::create_directories(dir.file("cards"));
    const std::string book = q("b.qdl");
    for (const std::string& line : {"show " + book, "export " + book + " --format csv",
                                   "import " + q("c.csv") + " --into " + book, "sync " + book + " " + q("cards")}) {
        // The book is stored anew before each command, because import and sync write it; after one
        // of them the text would be whole again and the next command would have nothing to report.
        writeStored("b.qdl", book_text(kHeader, {ann, bob}));
        const Outcome r = run(line);
        EXPECT_EQ(r.code, 0) << line << ": " << r.err;
        EXPECT_NE(r.err.find(dir.file("b.qdl") + ": the last entry is incomplete (9 of its 10 fields), so it was "
                                                  "not read\n"),
                  std::string::npos)
            << line << ": " << r.err;
    }
}

TEST_F(ZarnuBook, CsvRoundTrip)
{
    // The input is written exactly as the export would give it back, except for the header's "home
    // phone" in small letters, which tests that column names are matched without regard to case.
    // The first row has a comma, doubled quotes and a line break inside quoted cells.
    const std::string csv =
        "Name,home phone,Mobile Phone,Work Phone,Other,Home Fax,Work Fax,Home E-Mail,Work E-Mail,Other E-Mail,"
        "Notes\r\n"
        "\"Smith, Ann\",\"01632 \"\"9\"\"\",,,,,,ann@example.org,,,\"two\r\nlines\"\r\n"
        "Bob,,07700,,,,,,,,\r\n"
        // A third address has no field but Other, and comes back in its own column.
        "Cy,,,,,,,a@example.org,b@example.org,c@example.org,\r\n"
        "Di,,,,01632 960004,,,,,,\r\n";
    std::ofstream(dir.file("in.csv"), std::ios::binary) << csv;
    const Outcome imp = run("import " + q("in.csv") + " -o " + q("new.qdl") + " --name Imported --user Me");
    ASSERT_EQ(imp.code, 0) << imp.err;
    const auto book = readBook(dir.file("new.qdl"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->header.BookName, "Imported");
    EXPECT_EQ(book->header.Password, "");
    ASSERT_EQ(book->entries.size(), 4u);
    // A book has ten fields but the CSV eleven columns: a third e-mail address and an "Other"
    // phone share field 4. Cy's comes from the Other E-Mail column and Di's from Other, and both
    // are found in fields[4].
    EXPECT_EQ(book->entries[2].fields[4], "c@example.org");
    EXPECT_EQ(book->entries[3].fields[4], "01632 960004");
    EXPECT_EQ(book->entries[0].fields[0], "Smith, Ann");
    EXPECT_EQ(book->entries[0].fields[1], "01632 \"9\"");
    EXPECT_EQ(book->entries[0].fields[2], "(None Entered)");
    EXPECT_EQ(book->entries[0].fields[9], "two\r\nlines");
    const Outcome exp = run("export " + q("new.qdl") + " --format csv");
    ASSERT_EQ(exp.code, 0);
    // Both texts are compared from their first line break on, which leaves out the header row with
    // its different capitals. Since Other and Other E-Mail share one field, equality also shows
    // that export chose the right one of the two columns for Cy and for Di.
    EXPECT_EQ(exp.out.substr(exp.out.find("\r\n")), csv.substr(csv.find("\r\n"))) << "the same contacts back";
}

TEST_F(ZarnuBook, VcardRoundTrip)
{
    // Each field of the first entry has a value of its own, so a number written under the wrong
    // TYPE shows up at once. The note ends in the three characters that vCard text must escape: a
    // semicolon, a comma and a backslash.
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann Smith", "1", "2", "3", "4", "5", "6", "a@h", "a@w", "n; o, \\"}),
                                             entry({"Bob", "(None Entered)", "7"})}));
    const Outcome exp = run("export " + q("b.qdl") + " --format vcard");
    ASSERT_EQ(exp.code, 0) << exp.err;
    EXPECT_NE(exp.out.find("TEL;TYPE=HOME,VOICE:1\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("TEL;TYPE=CELL:2\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("TEL;TYPE=WORK,FAX:6\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("N:Smith;Ann;;;\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("NOTE:n\\; o\\, \\\\\r\n"), std::string::npos);
    // The placeholder is the program's way of saying that a field is empty; in a vCard it would
    // pass for a real telephone number, so such a field must give no line at all.
    EXPECT_EQ(exp.out.find("(None Entered)"), std::string::npos);
    std::ofstream(dir.file("c.vcf"), std::ios::binary) << exp.out;
    ASSERT_EQ(run("import " + q("c.vcf") + " -o " + q("back.qdl") + " --name B --user U").code, 0);
    const auto back = readBook(dir.file("back.qdl"));
    ASSERT_TRUE(back);
    // The expected entries are the same book text read by the same parser, so both sides of the
    // comparison have gone through the same rules for fields left unset.
    const auto original = zarnu::test::parsed_book(book_text(kHeader, {entry({"Ann Smith", "1", "2", "3", "4", "5", "6", "a@h", "a@w", "n; o, \\"}),
                                                              entry({"Bob", "(None Entered)", "7"})}));
    EXPECT_EQ(back->entries, original->entries);
}

TEST_F(ZarnuBook, ImportReadsVcard4)
{
    // One card with the spellings that differ from the tool's own export: a quoted list of types,
    // a number given as a tel: URI, a parameter name in small letters, a group prefix (item1.) and
    // a note folded in the middle of a word. "long no" and the continued "te" join to "long note",
    // since the blank after the break belongs to the fold.
    std::ofstream(dir.file("c.vcf"), std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dee\r\nTEL;TYPE=\"cell,voice\";VALUE=uri:tel:+44-7700\r\n"
           "TEL;type=work:555\r\nitem1.EMAIL;TYPE=work:d@w\r\nEMAIL:d@h\r\nNOTE:long no\r\n te\r\nEND:VCARD\r\n";
    ASSERT_EQ(run("import " + q("c.vcf") + " -o " + q("n.qdl") + " --name B --user U").code, 0);
    const auto b = readBook(dir.file("n.qdl"));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->entries.size(), 1u);
    const auto& f = b->entries[0].fields;
    EXPECT_EQ(f[0], "Dee");
    EXPECT_EQ(f[2], "+44-7700");
    EXPECT_EQ(f[3], "555");
    // The address without a TYPE goes to the home e-mail field, and the one marked as work, though
    // it comes first in the card, goes to the work field.
    EXPECT_EQ(f[7], "d@h");
    EXPECT_EQ(f[8], "d@w");
    EXPECT_EQ(f[9], "long note");
    EXPECT_EQ(f[1], "(None Entered)");
}

TEST_F(ZarnuBook, ImportRefusesWhatTheProgramCouldNotReadBack)
{
    // The "~" separates the fields of a stored book, so a name that holds one would be read back
    // as two fields. The header counts as row 1, which makes the bad name row 3; the good row
    // before it must not lead to a book of one entry.
    std::ofstream(dir.file("tilde.csv")) << "Name,Notes\nok,fine\nBad~Name,x\n";
    const Outcome r = run("import " + q("tilde.csv") + " -o " + q("n.qdl") + " --name B --user U");
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("row 3"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.qdl")));

    // Cards are counted from 1, and the first is fine, so the message has to name card 2. The name
    // is in Cyrillic letters, which Windows-1252 does not have.
    std::ofstream(dir.file("cyr.vcf")) << "BEGIN:VCARD\nFN:ok\nEND:VCARD\nBEGIN:VCARD\nFN:Жук\nEND:VCARD\n";
    const Outcome v = run("import " + q("cyr.vcf") + " -o " + q("n.qdl") + " --name B --user U");
    EXPECT_EQ(v.code, kFailed);
    EXPECT_NE(v.err.find("card 2"), std::string::npos) << v.err;

    // 400 names of 100 letters make 40,000 characters in names alone, past the 32,766 that a book
    // holds. The contacts are too many together, though any one of them would fit.
    std::string big = "Name\n";
    for (int i = 0; i < 400; ++i) big += std::string(100, 'x') + "\n";
    std::ofstream(dir.file("big.csv")) << big;
    const Outcome b = run("import " + q("big.csv") + " -o " + q("n.qdl") + " --name B --user U");
    EXPECT_EQ(b.code, kFailed);
    EXPECT_NE(b.err.find("more contacts than one phone book holds"), std::string::npos) << b.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.qdl")));
}

TEST_F(ZarnuBook, ImportWithPasswordAndForce)
{
    std::ofstream(dir.file("c.csv")) << "Name\nAnn\n";
    // What stands in the way is not a phone book at all. Without --force it must stay byte for
    // byte; with --force it is replaced, and the password read from standard input becomes the new
    // book's own, which the show at the end needs to open it.
    std::ofstream(dir.file("n.qdl")) << "existing";
    EXPECT_EQ(run("import " + q("c.csv") + " -o " + q("n.qdl") + " --name B --user U").code, kFailed);
    EXPECT_EQ(slurp(dir.file("n.qdl")), "existing");
    ASSERT_EQ(run("import " + q("c.csv") + " -o " + q("n.qdl") + " --name B --user U --force --password-stdin",
                  "pw\n").code, 0);
    EXPECT_EQ(readBook(dir.file("n.qdl"))->header.Password, "pw");
    EXPECT_EQ(run("show " + q("n.qdl") + " --password-stdin", "pw\n").code, 0);
}

// A new book with a password is its owner's alone; one without, anyone's
// the umask lets.
TEST_F(ZarnuBook, ANewLockedBookIsItsOwnersAlone)
{
    std::ofstream(dir.file("c.csv")) << "Name\nAnn\n";
    // The mask belongs to this process and is inherited by the shell and the tool. It is put back
    // right after the two runs and before the first ASSERT, because a failed ASSERT returns at
    // once and would leave the changed mask to the tests that follow.
    const mode_t mask = ::umask(022);
    const int locked = run("import " + q("c.csv") + " -o " + q("locked.qdl") + " --name B --user U --password-stdin",
                           "pw\n").code;
    const int plain = run("import " + q("c.csv") + " -o " + q("plain.qdl") + " --name B --user U").code;
    ::umask(mask);
    ASSERT_EQ(locked, 0);
    ASSERT_EQ(plain, 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("locked.qdl").c_str(), &st), 0);
    // With a mask of 022 an ordinary new file gets 0666 less 0022, that is 0644. The locked book's
    // 0600 is narrower than the mask alone would give, so the tool must have asked for it.
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(dir.file("plain.qdl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);
}

TEST_F(ZarnuBook, EntryFiles)
{
    // The last of the ten fields is empty, so the text ends in "~" and reads as nine elements.
    // JSON can tell a missing field from an empty one and gives null for the notes; CSV cannot,
    // and leaves the last cell empty.
    writeStored("e.qdn", join_fields({"Bob", "1", "2", "3", "4", "5", "6", "7", "8", ""}));
    const Outcome r = run("entry " + q("e.qdn"));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["name"], "Bob");
    EXPECT_EQ(j["work_email"], "8");
    EXPECT_TRUE(j["notes"].is_null()) << "nine elements: the notes were empty";
    EXPECT_EQ(run("entry " + q("e.qdn") + " --format csv").out,
              "Name,Home Phone,Mobile Phone,Work Phone,Other,Home Fax,Work Fax,Home E-Mail,Work E-Mail,Other "
              "E-Mail,Notes\r\n"
              "Bob,1,2,3,4,5,6,7,8,,\r\n");
    EXPECT_EQ(j["other_kind"], "phone");
    // The same field 4 now holds an e-mail address, and other_kind says so; with "4" it was a
    // phone. JSON keeps the text under "other" in both cases, while CSV moves it to the Other
    // E-Mail column. home_phone is an empty text in the middle of the entry, so it stays a string
    // and does not become null.
    writeStored("m.qdn", join_fields({"Cy", "", "", "", "c@example.org", "", "", "a@example.org", "", ""}));
    const auto m = nlohmann::json::parse(run("entry " + q("m.qdn")).out);
    EXPECT_EQ(m["other"], "c@example.org") << "the stored text as it is";
    EXPECT_EQ(m["other_kind"], "email");
    EXPECT_TRUE(m["home_phone"].is_string());
    const std::string csv = run("entry " + q("m.qdn") + " --format csv").out;
    // Adding 2 to the position of the first "\r\n" skips the header row and its line break, so
    // that the one data row is compared.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "Cy,,,,,,,a@example.org,,c@example.org,\r\n")
        << "in the e-mail column, the phone column empty";
}

// An entry file given where a book is read is told by its count of fields
// (an entry's third field, its mobile number, is no password): show prints
// the entry and says what the file is; every command that needs a book says
// it is an entry file, never reads it as a book nor asks a password.
TEST_F(ZarnuBook, AnEntryFileIsToldFromABook)
{
    // The bytes are kept to prove at the end that no command changed the entry file, import --into
    // and sync included, which would write a book they were given.
    const std::string before = slurp(
        writeStored("bob.qdn", join_fields({"Bob", "01632 960002", "07700 900002", "", "", "", "", "bob@example.org",
                                            "", "Brother-in-law"})));
    // An entry whose note is empty reads as nine elements, not ten. It must still be told as an
    // entry file and not be refused as a damaged book.
    writeStored("nine.qdn", join_fields({"Cy", "1", "2", "", "", "", "", "", "", ""}));
    // Show is run once with no password and once with the mobile number on standard input. In a
    // book's header the third field is the password, so a tool that took the file for a book would
    // ask for that number, or accept it. Both runs must print the same entry.
    for (const std::string& input : {std::string(), std::string("07700 900002\n")}) {
        const Outcome r = run("show " + q("bob.qdn") + (input.empty() ? "" : " --password-stdin"), input);
        ASSERT_EQ(r.code, 0) << r.err;
        // rfind with position 0 can match at the start alone, so the output must begin with these
        // lines.
        EXPECT_EQ(r.out.rfind("Entry File: one entry, as Save As Entry writes it (an entry file has no password)\n\n"
                              "1. Bob\n",
                              0),
                  0u)
            << r.out;
        EXPECT_NE(r.out.find("   Mobile Phone:  07700 900002\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("   Misc / Notes:  Brother-in-law\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Phone Book Name"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const Outcome nine = run("show " + q("nine.qdn"));
    ASSERT_EQ(nine.code, 0) << nine.err;
    EXPECT_NE(nine.out.find("1. Cy\n   Home Phone:    1\n"), std::string::npos) << nine.out;

    std::ofstream(dir.file("c.csv")) << "Name\r\nAnn\r\n";
    const std::string said = "zarnu-book: " + dir.file("bob.qdn") +
                             ": an entry file (one entry, as Save As Entry writes it), not a phone book; zarnu-book "
                             "entry exports it, and show shows it\n";
    for (const std::string& line : {"export " + q("bob.qdn") + " --format csv", "export " + q("bob.qdn") + " --format json",
                                   "import " + q("c.csv") + " --into " + q("bob.qdn"),
                                   "sync " + q("bob.qdn") + " " + q("cards")}) {
        // The number is on standard input although --password-stdin is not given. The expected
        // code is 1 with this one message; a tool that read the file as a locked book would end
        // with the code for a missing password.
        const Outcome r = run(line, "07700 900002\n");
        EXPECT_EQ(r.code, kFailed) << line;
        EXPECT_EQ(r.err, said) << line;
        EXPECT_EQ(r.out, "") << line;
    }
    EXPECT_EQ(slurp(dir.file("bob.qdn")), before) << "the entry file is as it was";
    // And a book given as an entry file, locked or not: said, no password asked.
    writeStored("locked.qdl", book_text({"L", "Ann", "pw", "22/12/2026", "10:00:00"}, {entry({"Di", "1"})}));
    // The mistake the other way round. The code is 1 and not the one for a missing password,
    // though the book is locked: what the file is gets settled before its password matters.
    const Outcome book = run("entry " + q("locked.qdl"));
    EXPECT_EQ(book.code, kFailed);
    EXPECT_EQ(book.err, "zarnu-book: " + dir.file("locked.qdl") +
                            ": a phone book, not an entry file; zarnu-book show or export reads it\n");
}

TEST(Vcard, EscapingAndFolding)
{
    // A "\r\n" and a lone "\n" both become the two characters "\n" of vCard text, so a line break
    // in a note gives the same card whichever way it was stored.
    EXPECT_EQ(contacts::vcard_escape("a,b;c\\d\r\ne\nf"), "a\\,b\\;c\\\\d\\ne\\nf");
    // 205 bytes, which need at least three lines of up to 75. The loop undoes the fold: it cuts at
    // each "\r\n", drops the blank that begins every line after the first and joins the rest,
    // which must give the line back. The ASSERT also requires a "\r\n" after the last piece.
    const std::string line = "NOTE:" + std::string(200, 'x');
    const std::string folded = contacts::vcard_fold(line);
    std::size_t start = 0;
    std::string unfolded;
    while (start < folded.size()) {
        const auto end = folded.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string part = folded.substr(start, end - start);
        EXPECT_LE(part.size(), 75u);
        unfolded += start == 0 ? part : part.substr(1);
        start = end + 2;
    }
    EXPECT_EQ(unfolded, line);
    // 0xA9 is the second byte of a two-byte UTF-8 letter that starts with 0xC3. If it stood right
    // after "\r\n " the fold would have cut the letter in two, and a reader that decodes line by
    // line would see broken text.
    const std::string wide = contacts::vcard_fold("NOTE:" + std::string(35, 'x') + std::string(40, '\xC3') + "\xA9");
    EXPECT_EQ(wide.find("\r\n \xA9"), std::string::npos) << "never inside a UTF-8 sequence";
}

TEST(Vcard, FoldingFinishesOnBytesThatAreNotUtf8)
{
    // 0x80 can only continue a UTF-8 sequence, so a fold that steps back to the start of a letter
    // finds none in these 200 bytes. It has to cut all the same, stay within 75 bytes a line and
    // lose nothing.
    const std::string line = "NOTE:" + std::string(200, '\x80');
    const std::string folded = contacts::vcard_fold(line); // used to loop for ever
    std::string unfolded;
    for (std::size_t start = 0; start < folded.size();) {
        const auto end = folded.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u);
        // Each line after the first begins with the fold's blank, so the copy starts one byte
        // later and is one byte shorter.
        unfolded += folded.substr(start == 0 ? start : start + 1, end - start - (start == 0 ? 0 : 1));
        start = end + 2;
    }
    EXPECT_EQ(unfolded, line);
}

TEST_F(ZarnuBook, OutputFilesAreReplacedOnlyWithForceAndNeverTheInput)
{
    // The book's bytes are the measure for every refusal below: reading and writing the same file
    // would empty or replace the book before it was read.
    const std::string book = writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    const std::string before = slurp(book);
    std::ofstream(dir.file("out.csv")) << "keep me";
    // Two rules are checked for both commands. Another file that exists is replaced with --force
    // alone, and the book being read is not replaced even with it.
    for (const std::string& command : std::vector<std::string>{"export " + q("b.qdl") + " --format csv", "show " + q("b.qdl")}) {
        Outcome r = run(command + " -o " + q("out.csv"));
        EXPECT_EQ(r.code, kFailed) << command;
        EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(dir.file("out.csv")), "keep me");

        r = run(command + " -o " + q("b.qdl") + " --force");
        EXPECT_EQ(r.code, kFailed) << "the book being read";
        EXPECT_EQ(slurp(book), before);
    }
    // The link has a name of its own but leads to the book. The refusal shows that the tool
    // compares the files and not the two paths as text.
    std::filesystem::create_symlink(book, dir.file("link.qdl"));
    EXPECT_EQ(run("export " + q("b.qdl") + " --format csv -o " + q("link.qdl") + " --force").code, kFailed);
    EXPECT_EQ(slurp(book), before);
    EXPECT_EQ(run("import " + q("b.qdl") + " -o " + q("b.qdl") + " --name N --user U --force").code, kFailed);
    EXPECT_EQ(slurp(book), before);

    const Outcome r = run("export " + q("b.qdl") + " --format csv -o " + q("out.csv") + " --force");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(slurp(dir.file("out.csv")).find("Ann,1"), std::string::npos);
}

// Runs the tool and reports its peak memory, from the kernel's count.
using test::Peak;
// The arguments go over as a list and not as a shell line, so paths are given plain, from
// dir.file. The result carries the exit code and the peak, not the messages; tests that need the
// wording run the same command again through run().
Peak runMeasured(const std::vector<std::string>& args) { return test::run_measured(ZARNU_BOOK_EXE, args); }

using zarnu::test::kSanitized;

TEST_F(ZarnuBook, HostileInputsAreRefusedWithinLittleMemory)
{
    {
        // Three cells in 6 bytes a row make about 1.7 million contacts in 10 MiB. The braces
        // around each of these streams close the file before the tool is started; without them its
        // last part could still be in the stream's buffer.
        std::ofstream csv(dir.file("big.csv"), std::ios::binary);
        csv << "Name,Home Phone,Notes\r\n";
        const std::string row = "a,1,\r\n";
        for (std::size_t n = 0; n < 10u * 1024u * 1024u / row.size(); ++n) csv << row;
    }
    {
        // The opposite shape: two lines, of which the second is one cell of 40 MiB. A reader that
        // keeps a line whole before it looks at the limit would hold all of it.
        std::ofstream huge(dir.file("huge.csv"), std::ios::binary);
        huge << "Name\r\n" << std::string(40u * 1024u * 1024u, 'x') << "\r\n";
    }
    {
        // With the 7 characters in front and the brace at the end the file is 8 bytes short of 32
        // MiB, just under that size and not over it.
        std::ofstream rtf(dir.file("huge.qdl"), std::ios::binary);
        rtf << "{\\rtf1 " << std::string(32u * 1024u * 1024u - 16u, 'a') << "}";
    }
    {
        std::ofstream vcf(dir.file("big.vcf"), std::ios::binary);
        // About 30 MiB: read as a whole it took close to 300 MB.
        for (int n = 0; n < 700000; ++n) vcf << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nEND:VCARD\r\n";
    }
    const std::vector<std::vector<std::string>> cases = {
        {"import", dir.file("big.csv"), "-o", dir.file("a.qdl"), "--name", "N", "--user", "U"},
        {"import", dir.file("huge.csv"), "-o", dir.file("b.qdl"), "--name", "N", "--user", "U"},
        {"import", dir.file("big.vcf"), "-o", dir.file("c.qdl"), "--name", "N", "--user", "U"},
        {"show", dir.file("huge.qdl")},
    };
    for (const auto& args : cases) {
        const Peak p = runMeasured(args);
        EXPECT_EQ(p.code, kFailed) << args[1];
        // A build with a sanitizer uses much memory of its own, so its peak says nothing of the
        // tool; the exit code is checked in either build.
        if (!kSanitized) {
            EXPECT_LT(p.maxRssKiB, 100L * 1024L) << args[1] << ": peak " << p.maxRssKiB << " KiB";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.qdl")));
}

// An import that overfills the book reads only what a book could take: its
// peak memory and its time follow the book, not the file (1, 8, 30 MiB).
TEST_F(ZarnuBook, AnImportThatOverfillsCostsWhatTheBookTakesNotTheFile)
{
    const std::size_t mib = 1024 * 1024;
    // Writes a file of about `size` bytes and stops with the contact that reaches it. The number
    // in each name and telephone keeps the contacts apart, so that they fill the book and do not
    // merge into one.
    auto write = [&](const std::string& name, std::size_t size, bool vcard) {
        std::ofstream out(dir.file(name), std::ios::binary);
        std::size_t written = 0;
        if (!vcard) {
            out << "Name,Home Phone,Notes\r\n";
            written += 22;
        }
        for (std::size_t n = 0; written < size; ++n) {
            const std::string one = vcard ? "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + std::to_string(n) +
                                                "\r\nTEL:01632 " + std::to_string(n) + "\r\nEND:VCARD\r\n"
                                          : "Person " + std::to_string(n) + ",01632 " + std::to_string(n) + ",\r\n";
            out << one;
            written += one.size();
        }
    };
    for (const bool vcard : {false, true}) {
        std::vector<Peak> peaks;
        std::vector<double> seconds;
        for (const std::size_t size : {1 * mib, 8 * mib, 30 * mib}) {
            const std::string name = std::to_string(size / mib) + (vcard ? ".vcf" : ".csv");
            write(name, size, vcard);
            const auto start = std::chrono::steady_clock::now();
            // The clock runs over the start of the process as well as the import, so the time for
            // 1 MiB has a fixed part in it that the comparison below has to allow for.
            peaks.push_back(runMeasured({"import", dir.file(name), "-o", dir.file("o.qdl"), "--name", "N", "--user", "U"}));
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            EXPECT_EQ(peaks.back().code, kFailed) << name << ": more contacts than a book holds";
            std::filesystem::remove(dir.file(name));
        }
        if (kSanitized) continue;
        const char* kind = vcard ? "vCard" : "CSV";
        // Thirty times the file may cost at most 8 MiB more memory than the 1 MiB one. The time
        // may be three times as long and 0.1 s on top: if the small file took 0.05 s, the large
        // one has 0.25 s. The fixed part keeps very short times from failing on noise.
        EXPECT_LT(peaks[2].maxRssKiB, peaks[0].maxRssKiB + 8 * 1024)
            << kind << ": peak " << peaks[0].maxRssKiB << " KiB at 1 MiB, " << peaks[2].maxRssKiB << " KiB at 30 MiB";
        EXPECT_LT(seconds[2], seconds[0] * 3 + 0.1)
            << kind << ": " << seconds[0] << " s at 1 MiB, " << seconds[2] << " s at 30 MiB";
    }
}

// At the terminal prompt, Ctrl-C must give the terminal its echo back.
TEST_F(ZarnuBook, InterruptAtThePasswordPromptRestoresEcho)
{
    writeStored("locked.qdl", book_text({"L", "U", "pw", "d", "t"}, {}));
    int master = -1;
    // The child gets a terminal of its own as its three standard streams; `master` is the other
    // end, on which the test reads what the tool prints. A redirected file would not do, since
    // echo is a property of a terminal.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    if (pid == 0) {
        // The tool is started without a shell between, so `pid` is the tool's own and the signal
        // below reaches it and nothing else.
        execl(ZARNU_BOOK_EXE, ZARNU_BOOK_EXE, "show", dir.file("locked.qdl").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait for the prompt, which comes after echo went off.
    std::string seen;
    char buf[256];
    while (seen.find("Password: ") == std::string::npos) {
        const ssize_t n = read(master, buf, sizeof buf);
        ASSERT_GT(n, 0) << seen;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    termios during{};
    // The settings belong to the terminal, which both ends share, so they can be read at the
    // master while the tool holds the other end.
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_FALSE(during.c_lflag & ECHO) << "the password is not echoed";
    kill(pid, SIGINT);
    int status = 0;
    // Waiting comes before the second look at the terminal: the tool puts echo back on its way
    // out, and a look taken earlier could come too soon.
    waitpid(pid, &status, 0);
    // The tool must end by the signal itself and not with an exit code of its own, because a shell
    // that runs a script tells an interrupted command from a failed one that way.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "ends as interrupted";
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo is back";
    close(master);
}

// The header's date and time follow the program's rule in any locale: a
// book is made even where the locale's own texts cannot be stored.
TEST_F(ZarnuBook, ImportDatesTheBookInAnyLocale)
{
    std::ofstream(dir.file("c.csv")) << "Name\r\nAnn\r\n";
    int ran = 0;
    for (const char* name : {"en_US.UTF-8", "el_GR.UTF-8", "ja_JP.UTF-8", "ar_EG.UTF-8", "de_DE.UTF-8"}) {
        // Tries whether this machine has the locale. Without the check a locale that is not
        // installed would leave the tool in the default one, and the test would pass without
        // having tried anything.
        const locale_t probe = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (!probe) continue; // not generated on this machine
        freelocale(probe);
        ++ran;
        const std::string book = dir.file(std::string(name) + ".qdl");
        const Outcome r = run("import " + q("c.csv") + " -o '" + book + "' --name N --user U", "", name);
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        const auto parsed = readBook(book);
        ASSERT_TRUE(parsed) << name;
        // The date and time must be storable in a book: no "~" and no letter outside its character
        // set, which month names in Greek, Japanese or Arabic would bring in. They must not be
        // empty either, or dropping them would pass for an answer.
        EXPECT_TRUE(is_storable_field(parsed->header.DateCreated) && is_storable_field(parsed->header.TimeCreated))
            << name;
        EXPECT_FALSE(parsed->header.DateCreated.empty() || parsed->header.TimeCreated.empty()) << name;
        for (const char* zone : {"UTC", "GMT", "CET", "+0"})
            EXPECT_EQ(parsed->header.TimeCreated.find(zone), std::string::npos) << name;
    }
    if (ran == 0) GTEST_SKIP() << "no UTF-8 locales generated here (scripts/test generates them)";
}

TEST_F(ZarnuBook, ImportSummaryNamesEveryMoveAndCounts)
{
    // The first card has two home numbers and an entry one home field, so the second goes to
    // Other. The second card has no FN and is named from its organisation. The counts at the end
    // of the summary must agree with these lines: two read, two written, one value moved.
    std::ofstream(dir.file("c.vcf")) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=HOME:1\r\nTEL;TYPE=HOME:2\r\n"
                                         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme\r\nEND:VCARD\r\n";
    const Outcome r = run("import " + q("c.vcf") + " -o " + q("b.qdl") + " --name N --user U");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("card 1 (Ann): moved home phone 2 to Other"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("card 2 (Acme): named from its organisation"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Read 2 contacts; wrote 2 entries"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("moved 1 values; skipped 0 cards"), std::string::npos) << r.err;
}

TEST_F(ZarnuBook, UnstorableCharactersAreListedAndNothingIsWrittenUnlessAsked)
{
    // The names are plain and the notes are not: one holds a Cyrillic letter, the other a Chinese
    // one. With --skip-unstorable the notes go and the contacts stay, so the run succeeds; where
    // the names themselves cannot be stored, nothing is left and it fails, as
    // AFileWhoseEveryContactIsSkippedMakesNoBook shows.
    std::ofstream(dir.file("c.csv")) << "Name,Notes\r\nAnn,\xD0\x96\r\nBob,\xE5\xAE\x89\r\n";
    Outcome r = run("import " + q("c.csv") + " -o " + q("b.qdl") + " --name N --user U");
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("row 2 (Ann)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("row 3 (Bob)"), std::string::npos) << "all of them, not only the first";
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.qdl")));

    r = run("import " + q("c.csv") + " -o " + q("b.qdl") + " --name N --user U --skip-unstorable");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("skipped"), std::string::npos);
    r = run("import " + q("c.csv") + " -o " + q("c.qdl") + " --name N --user U --replace-unstorable");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("became"), std::string::npos);
    // The two options contradict each other for the same character, so giving both is a usage
    // error and not a matter of which comes last.
    EXPECT_EQ(run("import " + q("c.csv") + " -o " + q("d.qdl") + " --name N --user U --skip-unstorable "
                  "--replace-unstorable").code, kUsage);
}

TEST_F(ZarnuBook, ImportIntoAnExistingBookKeepsItsHeaderAndMerges)
{
    // The three CSV rows meet the three cases of a merge. Ann has the same number and is already
    // there, Bob has the same number and gains a mobile, Cy is new. Two entries become three.
    writeStored("b.qdl", book_text({"Locked", "Ann", "pw", "d", "t"}, {entry({"Ann", "1"}), entry({"Bob", "2"})}));
    std::ofstream(dir.file("c.csv")) << "Name,Home Phone,Mobile Phone\r\nAnn,1,\r\nBob,2,7\r\nCy,3,\r\n";
    EXPECT_EQ(run("import " + q("c.csv") + " --into " + q("b.qdl"), "pw\n").code, kNoPassword) << "the password only with --password-stdin, as show";
    Outcome r = run("import " + q("c.csv") + " --into " + q("b.qdl") + " --password-stdin", "wrong\n");
    EXPECT_EQ(r.code, kWrongPassword);
    r = run("import " + q("c.csv") + " --into " + q("b.qdl") + " --password-stdin", "pw\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Ann: already in the book"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Bob: merged"), std::string::npos) << r.err;
    const auto book = readBook(dir.file("b.qdl"));
    ASSERT_TRUE(book);
    // The whole header is compared, password, date and time included: an import into a book adds
    // entries and must not make the book anew.
    EXPECT_EQ(book->header, (BookHeader{"Locked", "Ann", "pw", "d", "t"}));
    ASSERT_EQ(book->entries.size(), 3u);
    EXPECT_EQ(book->entries[1].fields[2], "7");
    EXPECT_EQ(book->entries[2].fields[0], "Cy");
}

// A vdir folder written by export comes back through import --vdir: the
// same entries, values and note bytes; --into adds only what is new.
TEST_F(ZarnuBook, AVdirFolderComesBackThroughImport)
{
    // The note's line break is stored as "\r\n" and has to come back as those same two bytes,
    // after a vCard has carried it as an escaped "\n". Comparing whole entries covers that, and
    // the placeholders in the unset fields too.
    const std::string none = kNoneEntered;
    const EntryTable entries = {entry({"Smith, Ann", "1", "2", none, none, none, none, "a@x", none, "line one\r\nline two"}),
                                entry({"Bob", none, none, "3"})};
    writeStored("b.qdl", book_text(kHeader, entries));
    ASSERT_EQ(run("export " + q("b.qdl") + " --format vcard --vdir " + q("cards")).code, 0);
    std::ofstream(dir.file("cards/README.txt")) << "not a card";
    Outcome r = run("import --vdir " + q("cards") + " -o " + q("back.qdl") + " --name N --user U");
    ASSERT_EQ(r.code, 0) << r.err;
    auto back = readBook(dir.file("back.qdl"));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->entries.size(), 2u);
    std::vector<Entry> got(back->entries.begin(), back->entries.end());
    // The cards' files are named by their UIDs, so the order in which the folder gives them need
    // not be the book's. Sorted by name, Bob comes before "Smith, Ann", which is why the indexes
    // below are crossed.
    std::sort(got.begin(), got.end(), [](const Entry& x, const Entry& y) { return x.fields[0] < y.fields[0]; });
    EXPECT_EQ(got[0], entries[1]);
    EXPECT_EQ(got[1], entries[0]);

    // The second import of the same folder meets contacts that are there already, so it must count
    // both as present and add or merge nothing.
    r = run("import --vdir " + q("cards") + " --into " + q("back.qdl"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("(0 merged, 2 already there)"), std::string::npos) << r.err;
    EXPECT_EQ(run("import --vdir " + q("nothere") + " -o " + q("x.qdl") + " --name N --user U").code, kFailed);
    std::filesystem::create_directory(dir.file("empty"));
    r = run("import --vdir " + q("empty") + " -o " + q("x.qdl") + " --name N --user U");
    // A folder with no cards is refused and not turned into an empty book, and the message tells
    // it apart from the folder that does not exist, tried just before.
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("no card files"), std::string::npos) << r.err;
    EXPECT_EQ(run("import --vdir " + q("cards") + " --format csv -o " + q("x.qdl") + " --name N --user U").code, kUsage);
}

// --columns on the command line: known names only, and the error for a
// headerless file points to it.
TEST_F(ZarnuBook, ColumnsNameTheColumnsOfAHeaderlessCsv)
{
    // Neither row names a column, so the tool cannot know which cell is a telephone number. With
    // --columns both rows are contacts, and the count of 2 shows that the first was not swallowed
    // as a header.
    std::ofstream(dir.file("plain.csv")) << "Ann Smith,01632 1\r\nBob,02\r\n";
    Outcome r = run("import " + q("plain.csv") + " -o " + q("a.qdl") + " --name N --user U");
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("--columns"), std::string::npos) << r.err;
    r = run("import " + q("plain.csv") + " --columns name,home-phone -o " + q("a.qdl") + " --name N --user U");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto book = readBook(dir.file("a.qdl"));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->entries.size(), 2u);
    EXPECT_EQ(book->entries[0].fields[1], "01632 1");
    // "phone" is no column name; home-phone, mobile and others would each be a reading of it. The
    // tool refuses to choose and lists the names it knows.
    r = run("import " + q("plain.csv") + " --columns name,phone -o " + q("b.qdl") + " --name N --user U");
    EXPECT_EQ(r.code, kUsage);
    EXPECT_NE(r.err.find("home-phone"), std::string::npos) << "the names are listed: " << r.err;
}

TEST_F(ZarnuBook, VdirHoldsOneCardAFileWithStableUids)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Smith, Ann", "1"}), entry({"Bob"})}));
    Outcome r = run("export " + q("b.qdl") + " --format vcard --vdir " + q("cards"));
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("cards"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    for (const auto& n : names) {
        const std::string card = slurp(dir.file("cards/" + n));
        // The file name without its last four characters, ".vcf", is the card's UID. That link
        // lets a program find a card's file from its UID and the other way round.
        EXPECT_NE(card.find("UID:urn:uuid:" + n.substr(0, n.size() - 4)), std::string::npos) << card;
    }
    EXPECT_EQ(run("export " + q("b.qdl") + " --format vcard --vdir " + q("cards")).code, kFailed) << "kept without --force";
    EXPECT_EQ(run("export " + q("b.qdl") + " --format vcard --vdir " + q("cards") + " --force").code, 0);
    std::vector<std::string> again;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("cards"))) again.push_back(e.path().filename().string());
    std::sort(again.begin(), again.end());
    // The names are equal after a forced export, and no further file stands beside them. UIDs made
    // at random for each run would have left four files for two contacts.
    EXPECT_EQ(again, names) << "the same UIDs for an unchanged book";
}

// Another vCard reader takes every value back: python3-vobject, where the
// machine has it.
TEST_F(ZarnuBook, VobjectReadsTheExportWithEveryValue)
{
    // The system's Python is preferred: another python3 that comes first on PATH may lack a
    // package installed for the system's.
    const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((std::string(python) + " -c 'import vobject' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-vobject is not installed";
    // Every field is filled, and the note holds what vCard escapes, a line break and a letter
    // beyond ASCII. The reader knows nothing of the tool's own conventions, so it would show an
    // escape that the tool writes wrongly and also reads wrongly.
    writeStored("b.qdl", book_text(kHeader, {entry({"Smith, Ann", "01 2", "07", "03", "04", "05", "06", "a@x", "b@x",
                                                     "line; one, with\nnew line \\ and \xC3\xA9"})}));
    ASSERT_EQ(run("export " + q("b.qdl") + " --format vcard -o " + q("b.vcf")).code, 0);
    std::ofstream(dir.file("read.py")) << "import sys, vobject\n"
                                          "c = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
                                          "print(c.fn.value); print(c.n.value.family + '|' + c.n.value.given)\n"
                                          "print(sorted(t.value for t in c.tel_list)); print(sorted(e.value for e in c.email_list))\n"
                                          "print(repr(c.note.value)); print(c.uid.value.startswith('urn:uuid:'))\n";
    std::string out;
    FILE* pipe = popen((std::string(python) + " " + q("read.py") + " " + q("b.vcf")).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[512];
    while (const std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0);
    // The six numbers include field 4, exported as a telephone, and both faxes. The script sorts
    // them, as the order of the lines is not under test. The note is printed with Python's repr,
    // hence the doubled backslashes and the "\n" shown as two characters.
    EXPECT_EQ(out, "Smith, Ann\nSmith|Ann\n['01 2', '03', '04', '05', '06', '07']\n['a@x', 'b@x']\n"
                     "'line; one, with\\nnew line \\\\ and \xC3\xA9'\nTrue\n");
}

} // namespace

namespace {

// Eight imports into one book at once: each reads, adds and writes the book
// while holding it, so every card arrives (it used to end with two or three).
TEST_F(ZarnuBook, ConcurrentImportsIntoOneBookLoseNothing)
{
    // One entry is there before the eight imports start, and each import brings one person with a
    // name and number of its own, so no two may merge: 1 and 8 make the 9 expected at the end.
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    std::string script;
    for (int i = 0; i < 8; ++i) {
        const std::string card = "card" + std::to_string(i) + ".vcf";
        std::ofstream(dir.file(card)) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " << i << "\r\nTEL;TYPE=HOME:0163" << i
                                      << "\r\nEND:VCARD\r\n";
        script += "('" + std::string(ZARNU_BOOK_EXE) + "' import " + q(card) + " --into " + q("b.qdl") + " 2>/dev/null; echo $? >" +
                  q("rc" + std::to_string(i)) + ") & ";
    }
    // The imports run in the background of one shell. Its "wait" holds the shell until they have
    // ended, so that the book is not read while one of them may still be writing.
    script += "wait";
    ASSERT_EQ(std::system(("bash -c \"" + script + "\"").c_str()), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(slurp(dir.file("rc" + std::to_string(i))), "0\n") << "import " << i;
    const auto book = readBook(dir.file("b.qdl"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->entries.size(), 9u);
}

// -o into something that is not a regular file writes into it and leaves it
// what it was, --force or not (as root, -o /dev/null --force replaced the
// system's /dev/null with a plain file).
TEST_F(ZarnuBook, OutputIntoADeviceOrAFifoWritesIntoIt)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is started first and in the background, because opening a FIFO for writing waits
    // until someone reads it. The "wait" after the command lets cat finish its copy before the
    // test looks at it.
    const std::string reader = "cat " + q("fifo") + " >" + q("from-fifo") + " & ";
    const std::string cmd = "'" + std::string(ZARNU_BOOK_EXE) + "' export " + q("b.qdl") + " --format csv -o " + q("fifo");
    ASSERT_EQ(std::system(("bash -c \"" + reader + cmd + "; wait\"").c_str()), 0);
    EXPECT_NE(slurp(dir.file("from-fifo")).find("Ann,1"), std::string::npos);
    // A tool that writes a temporary file and renames it over the target would leave a plain file
    // here, and the reader would get nothing.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    const std::string null = dir.file("null");
    // On Linux the character device 1, 3 is the null device. The test makes one of its own in its
    // folder, which needs privileges, so that a failure cannot harm the system's.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here; CI runs this as root";
    // The device exists, yet the run without --force must succeed too: the rule that an existing
    // file is kept applies to regular files. Export and import are both tried, as one writes text
    // and the other a book.
    for (const char* force : {"", " --force"}) {
        const Outcome r = run("export " + q("b.qdl") + " --format csv -o " + q("null") + force);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_character_file(null)) << force;
        std::ofstream(dir.file("c.csv")) << "Name,Home Phone\r\nCy,3\r\n";
        const Outcome i = run("import " + q("c.csv") + " -o " + q("null") + " --name N --user U" + force);
        EXPECT_EQ(i.code, 0) << i.err;
        EXPECT_TRUE(std::filesystem::is_character_file(null)) << "a book written into the device";
    }
}

} // namespace

namespace {

// The tool at its password prompt on a pseudo-terminal of its own.
class AtThePrompt : public ZarnuBook {
protected:
    // The process the fixture has to clean up, or -1 for none. A test that has waited for the
    // process itself sets it back to -1.
    pid_t pid = -1;
    int master = -1;
    // What the terminal has shown since the start. It is not cleared between waits, so later
    // checks can search the whole session, for an echoed password as an example.
    std::string seen;

    void start(const std::string& book)
    {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
        if (pid == 0) {
            // Core files as large as the system allows, so that only the
            // tool's own care keeps them from being written.
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            // Resource limits are kept across exec, so the tool begins with the raised limit. A
            // limit of 0 found later is then the tool's own doing, as far as the system allowed
            // more.
            setrlimit(RLIMIT_CORE, &core);
            execl(ZARNU_BOOK_EXE, ZARNU_BOOK_EXE, "show", book.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitFor("Password: ");
    }
    // Reads what the tool prints until `text` has come `times` times.
    void waitFor(const std::string& text, int times = 1)
    {
        // Counts in everything seen since the start, so `times` is a total and not a number of
        // further prompts: waitFor("Password: ", 2) after one prompt waits for one more.
        auto count = [&] {
            int n = 0;
            for (auto at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) ++n;
            return n;
        };
        char buf[256];
        while (count() < times) {
            pollfd ready{master, POLLIN, 0};
            // Ten seconds may pass without any output, counted anew for each piece that arrives.
            // The limit turns a tool that hangs into a failed test that prints what was seen,
            // where a plain read would block for good.
            ASSERT_EQ(poll(&ready, 1, 10000), 1) << "no \"" << text << "\" within 10 s; so far: " << seen;
            const ssize_t n = read(master, buf, sizeof buf);
            ASSERT_GT(n, 0) << seen;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }
    bool echoing()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(master, &t), 0);
        // The bit is read from the terminal and not deduced from what appears on it, so the test
        // can tell that echo is off before a key is pressed.
        return t.c_lflag & ECHO;
    }
    void TearDown() override
    {
        // Ends a tool that still waits at its prompt, as after a failed ASSERT, and collects it so
        // that no zombie stays behind. SIGKILL cannot be caught, so the wait after it cannot hang
        // on the tool's own handling of signals.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
};

// Ctrl-Z gives the shell its terminal with echo; fg turns echo off again and
// shows the prompt again (the password used to be echoed after fg). A shell
// with job control runs the tool, as at a real terminal: only then does
// Ctrl-Z stop it.
TEST_F(AtThePrompt, CtrlZThenFgKeepsThePasswordUnseen)
{
    const std::string book = writeStored("locked.qdl", book_text({"L", "U", "pw", "d", "t"}, {entry({"Ann", "1"})}));
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    if (pid == 0) {
        // "set -m" switches on job control, which a shell run with -c does not have by itself. The
        // tool becomes a job in a process group of its own; when it stops, the shell goes on to
        // the echo and then brings it back with fg. The printed mark tells the test that the shell
        // has the terminal again.
        const std::string script = "set -m; '" + std::string(ZARNU_BOOK_EXE) + "' show '" + book +
                                   "'; echo '<<stopped>>'; fg %1 >/dev/null";
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    waitFor("Password: ");
    ASSERT_FALSE(echoing());
    // Written to the master, the byte counts as a key pressed. The terminal turns it into a stop
    // signal for the foreground job, which also tests that the tool leaves this key's meaning
    // switched on at its prompt.
    ASSERT_EQ(write(master, "\x1a", 1), 1); // Ctrl-Z at the terminal
    waitFor("<<stopped>>");
    waitFor("Password: ", 2); // fg, and the prompt again
    EXPECT_FALSE(echoing()) << "echo off again after fg, before the next key";
    ASSERT_EQ(write(master, "pw\n", 3), 3);
    waitFor("Ann");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The process has been collected, and its number may be given to another. TearDown must
    // therefore not signal it.
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    // A terminal shows a typed newline as "\r\n", so an echoed password would stand in the session
    // as "pw\r\n".
    EXPECT_EQ(seen.find("pw\r\n"), std::string::npos) << "the password was echoed: " << seen;
}

// While the prompt waits, no core file may be written, and the entries are
// not yet deciphered: a look into the tool's memory finds none of them.
TEST_F(AtThePrompt, NothingOfTheBookIsInMemoryOrACoreBeforeThePassword)
{
    // A name found nowhere else in the tool or the system's libraries, so that a match in memory
    // can come from the book alone. It is a field of an entry, the part that must stay enciphered
    // until the password is given.
    const std::string secret = "Zebulon Quartermaine";
    start(writeStored("locked.qdl", book_text({"L", "U", "pw", "d", "t"}, {entry({secret, "01632 960777"})})));
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line))
        if (line.rfind("Max core file size", 0) == 0) {
            // The label "Max core file size" has 18 characters; the first word after it is the
            // soft limit, the one in force. start() raised it as far as it could, so a 0 here was
            // set by the tool.
            std::istringstream fields(line.substr(18));
            std::string soft;
            fields >> soft;
            EXPECT_EQ(soft, "0") << line;
        }

    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    // Reading another process's memory needs the right to trace it, which an ordinary user may not
    // have. The limit on core files has been checked by then, so skipping here leaves that part of
    // the test in place.
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (mem < 0) GTEST_SKIP() << "cannot read the tool's memory here; CI runs this as root";
    bool found = false;
    while (std::getline(maps, line) && !found) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        // A line of the map begins with the region's first and end address in hexadecimal and its
        // permissions, as in "r--p". Regions that cannot be read are passed over.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        // Read a chunk at a time, overlapping by the secret's length; the
        // vast reservations a sanitizer makes (terabytes, mostly unmapped)
        // are passed over.
        if (to - from > (1ul << 30)) continue;
        constexpr std::size_t kChunk = 1 << 20;
        // The buffer is the secret's 20 bytes longer than the step of 1 MiB. A name that starts in
        // the last bytes of one chunk and ends in the next is still read whole once; with chunks
        // laid end to end it would be missed.
        std::string bytes(kChunk + secret.size(), '\0');
        for (unsigned long at = from; at < to && !found; at += kChunk) {
            const std::size_t want = std::min<std::size_t>(bytes.size(), to - at);
            const ssize_t n = ::pread(mem, bytes.data(), want, static_cast<off_t>(at));
            // A read that fails is passed over, and after a short one the search covers just the
            // bytes that came, so that leftovers of the chunk before are not searched as if they
            // were here.
            if (n > 0 && std::string_view(bytes.data(), static_cast<std::size_t>(n)).find(secret) != std::string_view::npos)
                found = true;
        }
    }
    ::close(mem);
    EXPECT_FALSE(found) << "a plain entry is in memory while the password is asked";
}

} // namespace

namespace {

// Inputs that are not regular files are read as files are: a book on
// standard input, contacts from a process substitution.
TEST_F(ZarnuBook, StandardInputAndPipesAreRead)
{
    const std::string book = writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    // The book comes through the path /dev/stdin, an ordinary file name to the tool, not through
    // the "-" that DashIsStandardInputAndOutput covers.
    Outcome r = run("show /dev/stdin", slurp(book));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Ann"), std::string::npos) << r.out;
    // The <( ) form belongs to bash, which is why the line names it and does not rely on the shell
    // that system() starts. It hands the tool the path of a pipe, which has no size and cannot be
    // read twice. The doubled backslashes reach printf as \r\n, and printf makes the line breaks.
    const std::string cmd = "bash -c \"'" + std::string(ZARNU_BOOK_EXE) + "' import <(printf 'Name,Home Phone\\r\\nCy,3\\r\\n') -o " +
                            q("c.qdl") + " --name N --user U 2>/dev/null\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const auto made = readBook(dir.file("c.qdl"));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->entries.size(), 1u);
    EXPECT_EQ(made->entries[0].fields[0], "Cy");
}

// --vdir checks every card's file before it writes the first: a refusal
// leaves the folder as it was.
TEST_F(ZarnuBook, AVdirRefusalWritesNoCard)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"}), entry({"Bob", "2"})}));
    const std::string vdir = dir.file("cards");
    ASSERT_EQ(run("export " + q("b.qdl") + " --format vcard --vdir " + q("cards")).code, 0);
    // The library computes the UIDs from the same entries, which tells the test the name of the
    // first card's file without looking into the folder.
    const auto uids = contacts::vcard_uids({entry({"Ann", "1"}), entry({"Bob", "2"})});
    const std::filesystem::path first = std::filesystem::path(vdir) / (uids[0] + ".vcf");
    ASSERT_TRUE(std::filesystem::exists(first));
    std::filesystem::remove(first); // the first card's file is free, the second's is taken
    EXPECT_EQ(run("export " + q("b.qdl") + " --format vcard --vdir " + q("cards")).code, kFailed);
    EXPECT_FALSE(std::filesystem::exists(first)) << "a card was written before the refusal";
}

// A password line has a length limit: an endless line is refused, not read
// into memory.
TEST_F(ZarnuBook, AnEndlessPasswordLineIsRefused)
{
    writeStored("l.qdl", book_text({"L", "U", "pw", "d", "t"}, {entry({"Ann", "1"})}));
    // 200,000 characters without a line break, well past the limit of 65,536. The code is 1 and
    // not the one for a wrong password, because the line is refused for its length and not
    // compared.
    const Outcome r = run("show " + q("l.qdl") + " --password-stdin", std::string(200000, 'x'));
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("64 KiB"), std::string::npos) << r.err;
}

} // namespace

namespace {

// One contact with millions of values can never fit a book: reading stops
// at a book's room, names the row or card, and the summary stays short
// (one CSV cell of 5.4 million values took 1.6 GB and printed a 135 MB line).
TEST_F(ZarnuBook, OneContactWithMillionsOfValuesIsRefusedByNameWithinLittleMemory)
{
    {
        std::ofstream csv(dir.file("cell.csv"), std::ios::binary);
        csv << "Name,Phone 1 - Type,Phone 1 - Value\r\nBig,Mobile,\"";
        // Two million numbers in one cell, parted by " ::: ", which the import takes for several
        // values of one kind. The numbers repeat after 10,000, so the cost comes from their count
        // and not from the variety.
        for (int i = 0; i < 2000000; ++i) csv << (i ? " ::: " : "") << "0163296" << i % 10000;
        csv << "\"\r\n";
        std::ofstream vcf(dir.file("card.vcf"), std::ios::binary);
        vcf << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Many Phones\r\n";
        for (int i = 0; i < 600000; ++i) vcf << "TEL;TYPE=HOME:0163296" << i % 10000 << "\r\n";
        vcf << "END:VCARD\r\n";
    }
    // The CSV contact is named by its row, the header being row 1; the card by its number and its
    // name, which stands before the telephone lines and so is known when reading stops.
    for (const auto& [file, who] : std::vector<std::pair<std::string, std::string>>{{"cell.csv", "row 2"},
                                                                                   {"card.vcf", "card 1 (Many Phones)"}}) {
        // The first run measures, the second reads the messages, as the measured run gives back
        // none. Both meet the same state, since a refused import leaves no out.qdl.
        const Peak peak = runMeasured({"import", dir.file(file), "-o", dir.file("out.qdl"), "--name", "N", "--user", "U"});
        EXPECT_EQ(peak.code, kFailed) << file;
        if (!kSanitized) {
            EXPECT_LT(peak.maxRssKiB, 100 * 1024) << file << ": peak memory";
        }
        const Outcome r = run("import " + q(file) + " -o " + q("out.qdl") + " --name N --user U");
        EXPECT_NE(r.err.find(who), std::string::npos) << file << ": " << r.err.substr(0, 300);
        // The summary must not list each value that was dropped: fewer than 100 lines and 20,000
        // bytes, however many values the file holds.
        EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 100) << file;
        EXPECT_LT(r.err.size(), 20000u) << file;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.qdl")));
    }
}

} // namespace

namespace {

// Inputs of under 32 MiB shaped to make a reader hold millions of small
// strings (columns, cells, parameters, values) or one vast line: each is
// refused by name, within 64 MB.
struct WideShape {
    // An input described by the code that writes it, so that files of 30 MiB are streamed to disk
    // and not held by the test, which starts the tool from its own process. `file` gives the name
    // with the extension of its format, and `reason` the words the refusal must hold.
    const char* name;
    const char* file;
    std::function<void(std::ostream&)> write;
    const char* reason;
};
// GoogleTest calls this by its name to show a parameter in its messages; without it the bytes of
// the struct would be printed.
void PrintTo(const WideShape& s, std::ostream* os) { *os << s.name; }

constexpr std::size_t kMany = std::size_t{15} << 20; // 15 M repeats of two bytes: 30 MiB

// Writes `what` in blocks of 4096 copies, which is far quicker than one at a time. The count is
// rounded down to whole blocks: 8192 gives two, 90,000 gives 21 blocks or 86,016 copies, and fewer
// than 4096 gives nothing.
void repeat(std::ostream& out, std::string_view what, std::size_t times)
{
    const std::string block = [&] {
        std::string b;
        for (int i = 0; i < 4096; ++i) b += what;
        return b;
    }();
    for (std::size_t n = 0; n < times / 4096; ++n) out << block;
}

// Each shape is aimed at one limit. The two TEL shapes show the difference: 15 million parameters
// pass 4 MiB before the value begins, while 8192 of them take 16 KiB and break the limit of 1000
// parameters instead. In the vCards the name comes before the wide line, so the message can say
// "card 1 (X)".
const WideShape kWideShapes[] = {
    {"AHeaderOf15MColumns", "h.csv", [](std::ostream& o) { repeat(o, "a,", kMany); o << "\r\n"; }, "row 1: more than 5000 cells"},
    {"ARowOf31MEmptyCells", "e.csv", [](std::ostream& o) { o << "Name\r\n"; repeat(o, ",", 31u << 20); o << "\r\n"; },
     "row 2: more than 5000 cells"},
    {"ARowOf15MShortCells", "s.csv", [](std::ostream& o) { o << "Name,Home Phone\r\n"; repeat(o, "a,", kMany); },
     "row 2: more than 5000 cells"},
    {"ATelOf15MParameters", "p.vcf",
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nTEL"; repeat(o, ";A", kMany); o << ":1\r\nEND:VCARD\r\n"; },
     "card 1 (X): a property line passes 4 MiB before its value"},
    {"ATelOf8KParameters", "q.vcf",
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nTEL"; repeat(o, ";A", 8192); o << ":1\r\nEND:VCARD\r\n"; },
     "card 1 (X): a property has more than 1000 parameters"},
    {"AnAddressOf31MParts", "a.vcf",
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nADR:"; repeat(o, ";", 31u << 20); o << "\r\nEND:VCARD\r\n"; },
     "card 1 (X): a property has more than 1000 values"},
    {"CategoriesOf15MValues", "c.vcf",
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nCATEGORIES:"; repeat(o, "a,", kMany); o << "\r\nEND:VCARD\r\n"; },
     "card 1 (X): a property has more than 1000 values"},
    {"ANoteOf7MFolds", "f.vcf",
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nNOTE:"; repeat(o, "x\r\n ", 7u << 20); o << "\r\nEND:VCARD\r\n"; },
     "card 1 (X): its values pass what one phone book can hold"},
    {"AnLdifRecordOf10MLines", "r.ldif", [](std::ostream& o) { o << "dn: cn=X\n"; repeat(o, "m:\n", 10u << 20); },
     "record 1 (line 1): it has more than 5000 lines"},
    {"AnLdifValueOf7MFolds", "v.ldif",
     [](std::ostream& o) { o << "dn: cn=X\ndescription: "; repeat(o, "x\n ", 7u << 20); o << "\n"; },
     "record 1 (line 1): it has more than 4 MiB of text"},
    {"AJcardOf30MBytes", "j.json",
     [](std::ostream& o) { o << R"(["vcard", [["note", {}, "text", ")"; repeat(o, "x", 30u << 20); o << "\"]]]"; },
     "a jCard is larger than 4 MiB"},
    {"AJcardArrayOf30MBytes", "k.json",
     [](std::ostream& o) { o << R"([["vcard", [["note", {}, "text", ")"; repeat(o, "x", 30u << 20); o << "\"]]]]"; },
     "a jCard is larger than 4 MiB"},
};

class WideInput : public ZarnuBook, public ::testing::WithParamInterface<WideShape> {};

TEST_P(WideInput, IsRefusedByNameWithinLittleMemory)
{
    const WideShape& s = GetParam();
    {
        std::ofstream out(dir.file(s.file), std::ios::binary);
        s.write(out);
    }
    // Guards the test itself: a file of 32 MiB or more could be refused for its size, and the
    // shape inside would not have been tried.
    ASSERT_LT(std::filesystem::file_size(dir.file(s.file)), std::uintmax_t{32} << 20) << "under the tool's limit";
    const Peak peak = runMeasured({"import", dir.file(s.file), "-o", dir.file("out.qdl"), "--name", "N", "--user", "U"});
    EXPECT_EQ(peak.code, kFailed);
    if (!kSanitized) {
        EXPECT_LT(peak.maxRssKiB, 64L * 1024L) << "peak " << peak.maxRssKiB << " KiB";
    }
    // Run again for the words. Refusing is not enough: the message must name the row, card or
    // record and the limit it passed, so that the user can find it in a file of 30 MiB.
    const Outcome r = run("import " + q(s.file) + " -o " + q("out.qdl") + " --name N --user U");
    EXPECT_NE(r.err.find(s.reason), std::string::npos) << r.err.substr(0, 300);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.qdl")));
}

INSTANTIATE_TEST_SUITE_P(Shapes, WideInput, ::testing::ValuesIn(kWideShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The same shapes into a book that exists: repeats of one contact merge
// into one entry and fill no book, and rows of empty cells are no
// contacts, so neither may make the tool read and hold the whole file.
struct IntoShape {
    // Like WideShape, but for an import into a book that exists. The code is a member here, and
    // the test looks at the book's bytes when it is not 0.
    const char* name;
    std::function<void(std::ostream&)> write;
    int code;
    const char* says;
};
void PrintTo(const IntoShape& s, std::ostream* os) { *os << s.name; }

// The first shape writes 10 x 2^20 rows, which divides by 4096, so the 10485760 in the message is
// exact. In the second the one contact repeats a million times in 7 MiB and would merge into a
// single entry; it is refused all the same, so the reader has to stop on what it has read and not
// on what the book would keep.
const IntoShape kIntoShapes[] = {
    {"EmptyRows31MiB", [](std::ostream& o) { o << "Name,Home Phone\r\n"; repeat(o, ",\r\n", 10u << 20); }, kFailed,
     "the CSV holds a header row and 10485760 empty rows, no contacts"},
    {"OneRowRepeated7MiB", [](std::ostream& o) { o << "Name,Home Phone\r\n"; repeat(o, "Ann,1\r\n", 1u << 20); },
     kFailed, "more contacts than one phone book holds"},
    {"BlankCellsRepeated30MiB", [](std::ostream& o) { o << "Name,Home Phone,Notes\r\n"; repeat(o, " , ,\r\n", 5u << 20); },
     kFailed, "empty rows, no contacts"},
};

class IntoInput : public ZarnuBook, public ::testing::WithParamInterface<IntoShape> {};

TEST_P(IntoInput, CostsWhatTheBookTakesNotTheFile)
{
    const IntoShape& s = GetParam();
    {
        std::ofstream out(dir.file("in.csv"), std::ios::binary);
        s.write(out);
    }
    // A book with one contact to import into, made by the tool itself. Its bytes are the state a
    // refused import must leave.
    std::ofstream(dir.file("one.csv"), std::ios::binary) << "Name,Home Phone\r\nBo,2\r\n";
    ASSERT_EQ(run("import " + q("one.csv") + " -o " + q("b.qdl") + " --name B --user U --force").code, 0);
    const std::string before = slurp(dir.file("b.qdl"));
    const Peak peak = runMeasured({"import", dir.file("in.csv"), "--into", dir.file("b.qdl")});
    EXPECT_EQ(peak.code, s.code);
    if (!kSanitized) {
        EXPECT_LT(peak.maxRssKiB, 64L * 1024L) << "peak " << peak.maxRssKiB << " KiB";
    }
    // The second run meets the book as the first did, because the measured import was refused and
    // left it alone; this is what lets the two runs stand for one.
    const Outcome r = run("import " + q("in.csv") + " --into " + q("b.qdl"));
    EXPECT_NE(r.err.find(s.says), std::string::npos) << r.err.substr(0, 300);
    if (s.code != 0) {
        EXPECT_EQ(slurp(dir.file("b.qdl")), before) << "a refused import leaves the book";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, IntoInput, ::testing::ValuesIn(kIntoShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapes read whole, in a file or as the one card of a folder: each is
// imported or refused within 64 MB, whatever the file's size.
struct HeldShape {
    const char* name;
    bool folder; // the file is the one card of a vdir folder
    std::function<void(std::ostream&)> write;
};
void PrintTo(const HeldShape& s, std::ostream* os) { *os << s.name; }

// Widens ASCII text to UTF-16 with the low byte first by putting a zero after each character, so
// it holds for characters below 128 only. The caller writes the mark FF FE in front, once for the
// file.
void utf16(std::ostream& o, std::string_view ascii, std::size_t times)
{
    std::string wide;
    for (char c : ascii) wide += {c, '\0'};
    repeat(o, wide, times);
}

// These shapes stay inside the limits that WideShape breaks, so they may have to be read to the
// end. 999 parameters are one short of the 1000 allowed, and 16,000 such lines of 2005 bytes make
// about 32 million bytes. The last two make the reader convert or skip a byte-order mark while it
// streams.
const HeldShape kHeldShapes[] = {
    {"TelsOf999Parameters", false,
     [](std::ostream& o) {
         o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\n";
         std::string tel = "TEL";
         for (int i = 0; i < 999; ++i) tel += ";A";
         for (int i = 0; i < 16000; ++i) o << tel << ":1\r\n";
         o << "END:VCARD\r\n";
     }},
    {"FolderCardOf5MEmptyLines", true,
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\n"; repeat(o, "X-A:\r\n", 5u << 20); o << "END:VCARD\r\n"; }},
    {"FolderCardOfAFoldedPhoto", true,
     [](std::ostream& o) { o << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:P\r\nPHOTO;ENCODING=b:"; repeat(o, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n ", 90000); o << "\r\nEND:VCARD\r\n"; }},
    {"Utf16VcardOf30MiB", false,
     [](std::ostream& o) { o << "\xFF\xFE"; utf16(o, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Y\r\nTEL:1\r\nEND:VCARD\r\n", 300000); }},
    {"Utf8MarkedVcardOf30MiB", false,
     [](std::ostream& o) { o << "\xEF\xBB\xBF"; repeat(o, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Y\r\nTEL:1\r\nEND:VCARD\r\n", 640000); }},
};

class HeldInput : public ZarnuBook, public ::testing::WithParamInterface<HeldShape> {};

TEST_P(HeldInput, StaysWithin64MB)
{
    const HeldShape& s = GetParam();
    // The folder is made for every shape but used by those marked for it, whose file is its one
    // card. That way takes --vdir and the folder's path where the other takes the file's.
    std::filesystem::create_directory(dir.file("cards"));
    const std::string file = s.folder ? dir.file("cards") + "/a.vcf" : dir.file("in.vcf");
    {
        std::ofstream out(file, std::ios::binary);
        s.write(out);
    }
    ASSERT_LT(std::filesystem::file_size(file), std::uintmax_t{32} << 20);
    std::vector<std::string> args = {"import"};
    if (s.folder) args.insert(args.end(), {"--vdir", dir.file("cards")});
    else args.push_back(file);
    args.insert(args.end(), {"-o", dir.file("out.qdl"), "--name", "N", "--user", "U"});
    const Peak peak = runMeasured(args);
    // Which of the two it is depends on what a book can take from the shape and is not the point
    // here. Any other code would mean a crash or a misread command line.
    EXPECT_TRUE(peak.code == 0 || peak.code == kFailed) << peak.code;
    if (!kSanitized) {
        EXPECT_LT(peak.maxRssKiB, 64L * 1024L) << "peak " << peak.maxRssKiB << " KiB";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeldInput, ::testing::ValuesIn(kHeldShapes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The command line as other tools take it: --version, --option=VALUE beside
// --option VALUE, and a --help that names every option.
TEST_F(ZarnuBook, VersionEqualsFormAndAHelpThatListsEveryOption)
{
    const Outcome v = run("--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "zarnu-book 1.0\n");

    writeStored("b.qdl", book_text({"B", "U", "", "d", "t"}, {entry({"Ann", "1"})}));
    const Outcome spaced = run("export " + q("b.qdl") + " --format csv");
    const Outcome joined = run("export " + q("b.qdl") + " --format=csv");
    ASSERT_EQ(spaced.code, 0) << spaced.err;
    ASSERT_EQ(joined.code, 0) << joined.err;
    EXPECT_EQ(joined.out, spaced.out);
    const Outcome json = run("export " + q("b.qdl") + " --format=json");
    // A tool that ignored the value after "=" and used one fixed format would pass the comparison
    // above; JSON has to differ from CSV for the value to count as read.
    EXPECT_NE(json.out, spaced.out);

    const Outcome help = run("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"-o", "--format", "--vdir", "--name", "--user", "--into", "--encoding", "--columns",
                               "--password-stdin", "--force", "--skip-unstorable", "--replace-unstorable", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

} // namespace

namespace {

// "-" is standard input wherever a file is read, and standard output for -o,
// as for cat and git; standard input cannot hold the file and the password.
TEST_F(ZarnuBook, DashIsStandardInputAndOutput)
{
    // The name "-" tells nothing of the format, so the CSV has to be recognised by its content.
    // The number stands under Mobile Phone, which gives "Ann,,1" on the way out, with the home
    // phone empty between.
    const Outcome made = run("import - -o " + q("s.qdl") + " --name N --user U", "Name,Mobile Phone\r\nAnn,1\r\n");
    ASSERT_EQ(made.code, 0) << made.err;
    const Outcome toStdout = run("export " + q("s.qdl") + " --format csv -o -");
    ASSERT_EQ(toStdout.code, 0) << toStdout.err;
    EXPECT_NE(toStdout.out.find("Ann,,1"), std::string::npos) << toStdout.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("-"))) << "no file named \"-\"";
    const Outcome shown = run("show -", slurp(dir.file("s.qdl")));
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("Ann"), std::string::npos) << shown.out;
    // The book's bytes are on standard input, and the option asks for the password there too. The
    // conflict is a usage error, found on the command line before either is read.
    const Outcome both = run("show - --password-stdin", slurp(dir.file("s.qdl")));
    EXPECT_EQ(both.code, kUsage);
    EXPECT_NE(both.err.find("standard input cannot hold both"), std::string::npos) << both.err;
}

} // namespace

namespace {

// A slip on the command line gets one line saying what is wrong and where
// to read more (the command's own help when the command is known), exit 2,
// and nothing on standard output.
struct UsageCase {
    // A wrong command line with the exact words of its one-line answer. Unlike ErrorCase, which
    // looks at the code, this fixes the message.
    const char* name;
    std::string args;
    std::string says;
    // The command's name with a blank after it, as in "show ", so that the second line reads
    // "zarnu-book show --help". It is empty where no command is known, which gives "zarnu-book
    // --help".
    std::string pointer;
};

class ZarnuBookUsage : public ZarnuBook, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ZarnuBookUsage, OneLineAndWhereToReadMore)
{
    writeStored("book.qdl", header_text(kHeader));
    std::string args = GetParam().args;
    // Puts in the folder for the first "@" alone; a second one stays as it is. That is enough,
    // because these slips are found on the command line and no file of the case has to be opened.
    if (const auto at = args.find('@'); at != std::string::npos) args.replace(at, 1, dir.file(""));
    const Outcome r = run(args);
    EXPECT_EQ(r.code, kUsage) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // The whole of standard error is compared, so a usage text printed in full, or a second
    // complaint about the same line, would fail.
    EXPECT_EQ(r.err, "zarnu-book: " + GetParam().says + "\nTry \"zarnu-book " + GetParam().pointer + "--help\".\n");
}

INSTANTIATE_TEST_SUITE_P(ZarnuBook, ZarnuBookUsage, ::testing::Values(
    UsageCase{"no_command", "", "no command given", ""},
    UsageCase{"unknown_command", "frob", "unknown command frob", ""},
    UsageCase{"options_before_the_command", "--format csv show @book.qdl", "give a command before the options (--format)", ""},
    UsageCase{"help_for_no_command", "help frob", "no command named frob", ""},
    UsageCase{"no_file", "show", "show takes one book, and none was given", "show "},
    UsageCase{"two_files", "export @book.qdl @book.qdl --format csv", "export takes one book, and 2 were given", "export "},
    UsageCase{"another_commands_option", "show @book.qdl --columns name", "show takes no --columns", "show "},
    UsageCase{"unknown_option", "entry @book.qdl --verbose", "unknown option --verbose", "entry "},
    UsageCase{"value_missing", "export @book.qdl --format", "--format needs a value (json|csv|vcard)", "export "},
    UsageCase{"flag_given_a_value", "show @book.qdl --force=yes", "--force takes no value", "show "},
    UsageCase{"bad_format", "export @book.qdl --format=xml", "--format must be json, csv or vcard", "export "},
    UsageCase{"password_as_argument", "show @book.qdl --password=x",
              "passwords are not taken as arguments (they would show in the process list); use --password-stdin", "show "},
    UsageCase{"import_without_a_header", "import @c.csv -o @n.qdl",
              "import needs either -o NEW.qdl, --name and --user, or --into BOOK.qdl", "import "},
    UsageCase{"version_with_more", "--version extra", "--version takes nothing more (extra)", ""},
    UsageCase{"name_a_book_cannot_store", "import @c.csv -o @n.qdl --name a~b --user U",
              "--name holds \"~\" or a character a phone book cannot store", "import "}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way of asking for a command's help gives the same text, on standard
// output, whatever else the line holds; the tool's own help names them all.
TEST_F(ZarnuBook, HelpForEachCommand)
{
    const Outcome all = run("--help");
    ASSERT_EQ(all.code, 0);
    EXPECT_EQ(run("help").out, all.out);
    for (const std::string command : {"show", "export", "entry", "import"}) {
        const Outcome asked = run("help " + command);
        ASSERT_EQ(asked.code, 0) << command;
        EXPECT_EQ(asked.out.rfind("Usage: zarnu-book " + command + " ", 0), 0U) << asked.out;
        EXPECT_EQ(run(command + " --help").out, asked.out) << command;
        // Two books that do not exist, where show takes one: two errors that the request for help
        // must come before.
        EXPECT_EQ(run(command + " " + q("none.qdl") + " " + q("other.qdl") + " -h").out, asked.out)
            << "help before the files are looked at: " << command;
        EXPECT_NE(all.out.find("  zarnu-book " + command + " "), std::string::npos) << command;
        std::istringstream lines(asked.out);
        // A limit on the longest line, so that the help does not wrap in a window a little wider
        // than 80 columns.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 84U) << "fits a terminal: " << line;
    }
}

// After "--", a word starting with "-" is a file; "-" alone always is one.
TEST_F(ZarnuBook, DoubleDashEndsTheOptions)
{
    writeStored("-b.qdl", book_text(kHeader, {entry({"Ann"})}));
    const auto was = std::filesystem::current_path();
    // The file has to be given by its bare name, since a full path would begin with "/" and look
    // like no option. The folder is changed for the whole test process, and the tool inherits it;
    // it is changed back before the first check, so that a failure leaves no other test in the
    // wrong place.
    std::filesystem::current_path(dir.path());
    const Outcome unnamed = run("show -b.qdl");
    const Outcome named = run("show -- -b.qdl");
    std::filesystem::current_path(was);
    EXPECT_EQ(unnamed.code, kUsage);
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_NE(named.out.find("1. Ann"), std::string::npos) << named.out;
}

// A locked book read where no one can be asked: exit 4 and the file named,
// apart from a wrong password's 3.
TEST_F(ZarnuBook, AMissingPasswordIsNotAWrongOne)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "pw", "d", "t"}, {}));
    const Outcome none = run("show " + q("b.qdl"));
    // Standard input is a file and --password-stdin is not given, so there is neither a terminal
    // to ask at nor leave to read the password from the file.
    EXPECT_EQ(none.code, kNoPassword);
    EXPECT_NE(none.err.find(dir.file("b.qdl") + ": this phone book has a password"), std::string::npos) << none.err;
    const Outcome wrong = run("show " + q("b.qdl") + " --password-stdin", "nope\n");
    EXPECT_EQ(wrong.code, kWrongPassword);
    EXPECT_NE(wrong.err.find(dir.file("b.qdl") + ": That Password is Incorrect"), std::string::npos) << wrong.err;
}

} // namespace

namespace {

// The capacity the messages and the README give: a book's text holds about
// 110 contacts of three numbers, an e-mail address, two addresses and a
// note, whole; more lose details for want of room, and far more are refused.
TEST_F(ZarnuBook, ABookHoldsTheRealisticContactsTheMessagesSay)
{
    // Makes `n` cards of equal length, so that their count alone decides how full the book gets.
    // Adding 100000 and dropping the first digit pads the number to five places: 7 becomes 100007
    // and then "00007". The work number uses the last four of them.
    const auto cards = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(100000 + i).substr(1);
            out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla Okafor " + k + "\r\nTEL;TYPE=HOME:+44 1632 9" + k +
                   "\r\nTEL;TYPE=CELL:+44 7700 9" + k + "\r\nTEL;TYPE=WORK:+44 20 7946 " + k.substr(1) +
                   "\r\nEMAIL:carla.okafor@example.org\r\nADR;TYPE=HOME:;;12 High Street;Townsville;;AB1 2CD;UK\r\n"
                   "ADR;TYPE=WORK:;;Unit 4, Mill Lane;Cityton;;CD3 4EF;UK\r\nNOTE:Met at the 2019 conference\r\n"
                   "END:VCARD\r\n";
        }
        return out;
    };
    // The library's own constant sets the size, so the figure in the messages is held to what a
    // book takes: that many cards fit with every address, ten more lose details, and 400 are
    // refused.
    std::ofstream(dir.file("fits.vcf"), std::ios::binary) << cards(static_cast<int>(kRealisticContacts));
    std::ofstream(dir.file("crowded.vcf"), std::ios::binary) << cards(static_cast<int>(kRealisticContacts) + 10);
    std::ofstream(dir.file("over.vcf"), std::ios::binary) << cards(400);
    const Outcome fits = run("import " + q("fits.vcf") + " -o " + q("fits.qdl") + " --name N --user U");
    ASSERT_EQ(fits.code, 0) << fits.err;
    EXPECT_EQ(fits.err.find("left out"), std::string::npos) << "every address kept: " << fits.err;
    const Outcome crowded = run("import " + q("crowded.vcf") + " -o " + q("crowded.qdl") + " --name N --user U");
    EXPECT_NE(crowded.err.find("left out for want of room"), std::string::npos) << crowded.err;
    const Outcome over = run("import " + q("over.vcf") + " -o " + q("over.qdl") + " --name N --user U");
    EXPECT_EQ(over.code, kFailed);
    EXPECT_NE(over.err.find("a book holds 32,766 characters (about 110 contacts with three numbers"), std::string::npos)
        << over.err;
}

} // namespace

namespace {

// Used beside a comparison of bytes: a file rewritten with the same content has equal bytes but a
// new time.
std::filesystem::file_time_type mtime(const std::string& path) { return std::filesystem::last_write_time(path); }

// A book and a folder of cards in step through the tool: the status beside
// the book, and a run with nothing to do writes nothing at all.
TEST_F(ZarnuBook, SyncWritesNothingWhenNothingChanged)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"}), entry({"Bob", "2"})}));
    const Outcome first = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.err.find("to the folder 2 new"), std::string::npos) << first.err;
    ASSERT_TRUE(std::filesystem::exists(dir.file("b.qdl.sync")));
    std::vector<std::string> cards;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("cards"))) cards.push_back(f.path().string());
    ASSERT_EQ(cards.size(), 2U);

    // The times of the book, the status file and one card are taken before a run that has nothing
    // to do. All three must be the same after it, or other programs that watch the files would see
    // a change at every sync.
    const std::string bytes = slurp(dir.file("b.qdl"));
    const auto bookTime = mtime(dir.file("b.qdl"));
    const auto statusTime = mtime(dir.file("b.qdl.sync"));
    const auto cardTime = mtime(cards[0]);
    const Outcome again = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("nothing to do"), std::string::npos) << again.err;
    EXPECT_EQ(slurp(dir.file("b.qdl")), bytes);
    EXPECT_EQ(mtime(dir.file("b.qdl")), bookTime);
    EXPECT_EQ(mtime(dir.file("b.qdl.sync")), statusTime);
    EXPECT_EQ(mtime(cards[0]), cardTime);

    // A card edited by another address book comes into the book.
    std::string card = slurp(cards[0]);
    const auto tel = card.find("TEL;TYPE=HOME,VOICE:");
    ASSERT_NE(tel, std::string::npos);
    // The line goes in front of the home number with its own "\r\n", so the card stays well
    // formed. The home number is kept, and the book's entry gains a mobile.
    card.insert(tel, "TEL;TYPE=CELL:07700 900123\r\n");
    std::ofstream(cards[0], std::ios::binary) << card;
    const Outcome down = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(down.code, 0) << down.err;
    EXPECT_NE(down.err.find("to the book 0 new, 1 changed"), std::string::npos) << down.err;
    const auto book = readBook(dir.file("b.qdl"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->header, kHeader) << "the book keeps its header";
    // A folder gives its files in no promised order, so cards[0] may be Ann's or Bob's; the number
    // has to be in one of the two entries.
    EXPECT_TRUE(book->entries[0].fields[2] == "07700 900123" || book->entries[1].fields[2] == "07700 900123");
}

// A password file an editor wrote with a byte-order mark (UTF-8, or
// UTF-16 either way round, as Notepad writes "Unicode") holds the same
// password as one without; bytes that only begin like a mark are the
// password's own.
TEST_F(ZarnuBook, APasswordFileWithAByteOrderMarkIsRead)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "p\xC3\xA9", "d", "t"}, {entry({"Ann", "1"})}));
    // Writes the password line as UTF-16 in either byte order, its mark first. Each unit is split
    // into a high and a low byte: for U+00E9 these are 00 and E9, and `big` decides which goes
    // first. The zero bytes are why the text is built as std::string pieces and not as a literal.
    const auto utf16 = [](bool big) {
        const std::u16string text = u"p\u00e9\r\n";
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t c : text) {
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    for (const std::string& input : {std::string("p\xC3\xA9\n"), std::string("\xEF\xBB\xBFp\xC3\xA9\r\n"), utf16(false),
                                     utf16(true)}) {
        const Outcome r = run("show " + q("b.qdl") + " --password-stdin", input);
        EXPECT_EQ(r.code, 0) << ::testing::PrintToString(input) << r.err;
    }
    // Two of the three bytes of the UTF-8 mark. They must count as typed, which makes the password
    // a wrong one; a reader that dropped them would open the book.
    EXPECT_EQ(run("show " + q("b.qdl") + " --password-stdin", "\xEF\xBBp\xC3\xA9\n").code, kWrongPassword)
        << "no mark: its bytes are typed";
}

// A locked book syncs only with its password; its status and its cards are
// its owner's alone.
TEST_F(ZarnuBook, SyncOfALockedBook)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "pw", "d", "t"}, {entry({"Ann", "1"})}));
    EXPECT_EQ(run("sync " + q("b.qdl") + " " + q("cards")).code, kNoPassword);
    // The status records what was synced, so it must not appear before the password has been
    // given.
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.qdl.sync")));
    EXPECT_EQ(run("sync " + q("b.qdl") + " " + q("cards") + " --password-stdin", "no\n").code, kWrongPassword);
    const Outcome r = run("sync " + q("b.qdl") + " " + q("cards") + " --password-stdin", "pw\n");
    ASSERT_EQ(r.code, 0) << r.err;
    struct stat st {};
    // Both the status file and the cards carry what the locked book holds, so others on the
    // machine may not read them any more than the book.
    ASSERT_EQ(::stat(dir.file("b.qdl.sync").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    for (const auto& f : std::filesystem::directory_iterator(dir.file("cards"))) {
        ASSERT_EQ(::stat(f.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600U) << f.path();
    }
}

// A card that others could read becomes its owner's alone once a locked
// book rewrites it; what a killed sync left in the folder goes at the next.
TEST_F(ZarnuBook, SyncOfALockedBookTakesBackReadableCardsAndTidiesTheFolder)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "pw", "d", "t"}, {entry({"Ann", "1"})}));
    ASSERT_EQ(run("sync " + q("b.qdl") + " " + q("cards") + " --password-stdin", "pw\n").code, 0);
    std::string card;
    // The book has one entry, so the loop ends with the path of its one card.
    for (const auto& f : std::filesystem::directory_iterator(dir.file("cards"))) card = f.path().string();
    ASSERT_FALSE(card.empty());
    ::chmod(card.c_str(), 0644); // as another program might leave it
    std::string text = slurp(card);
    text.replace(text.find("END:VCARD"), 9, "TEL;TYPE=CELL:07700 900001\r\nEND:VCARD");
    std::ofstream(card, std::ios::binary) << text;
    // A temporary of a sync killed while it wrote a card, a minute old, and
    // a hidden file of someone else's beside it.
    const std::string stale = dir.file("cards") + "/" + temporary_name(temporary_prefix(card), "abc123");
    std::ofstream(stale) << "BEGIN:VCARD\r\nFN:Half";
    // The age has to be set by hand, since a file made just now would carry the present time and
    // could belong to a sync that is still at work.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    std::ofstream(dir.file("cards") + "/.other") << "x";

    // The book's home phone goes from 1 to 2 while the card has gained a mobile. The sync
    // therefore has to rewrite the card, which is when its mode is narrowed, and has to merge the
    // two changes and not let one side win.
    writeStored("b.qdl", book_text({"Secret", "Bea", "pw", "d", "t"}, {entry({"Ann", "2"})}));
    const Outcome r = run("sync " + q("b.qdl") + " " + q("cards") + " --password-stdin", "pw\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(slurp(card).find("TEL;TYPE=CELL:07700 900001"), std::string::npos) << "the folder's change stays";
    struct stat st {};
    ASSERT_EQ(::stat(card.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U) << "a locked book's card, rewritten";
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(dir.file("cards") + "/.other"));
}

// --vdirsyncer PAIR runs vdirsyncer's pair before the merge and, when the
// folder changed, after it; the pair is remembered. Its failure stops the
// run with nothing written. A stand-in on PATH plays vdirsyncer.
TEST_F(ZarnuBook, SyncRunsTheVdirsyncerPairBeforeAndAfter)
{
    std::filesystem::create_directory(dir.file("bin"));
    const std::string fake = dir.file("bin") + "/vdirsyncer";
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s|' \"$@\" >>'" << dir.file("calls") << "'\necho >>'"
                        << dir.file("calls") << "'\nexit ${FAKE_RC:-0}\n";
    ::chmod(fake.c_str(), 0755);
    const std::string path = "PATH='" + dir.file("bin") + "':\"$PATH\" ";
    const auto calls = [&] { return slurp(dir.file("calls")); };
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    const std::string before = slurp(dir.file("b.qdl"));

    const auto withPath = [&](const std::string& args, const std::string& rc = "0") {
        const std::string cmd = path + "FAKE_RC=" + rc + " '" + ZARNU_BOOK_EXE + "' " + args + " </dev/null >'" +
                                dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
        const int status = std::system(cmd.c_str());
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir.file("stdout")),
                       slurp(dir.file("stderr"))};
    };
    // It fails before the merge: nothing written.
    Outcome r = withPath("sync " + q("b.qdl") + " " + q("cards") + " --vdirsyncer 'my pair'", "1");
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("\"vdirsyncer sync my pair\" failed (exit 1)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir.file("b.qdl")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.qdl.sync")));
    // The pair's name has a blank in it. One field "my pair" after "--" shows that it went over
    // whole and could not be taken for an option either.
    EXPECT_EQ(calls(), "sync|--|my pair|\n") << "one argument, never read by a shell";

    // The log is appended to, so it is removed before each step to count that step's calls alone.
    std::filesystem::remove(dir.file("calls"));
    r = withPath("sync " + q("b.qdl") + " " + q("cards") + " --vdirsyncer 'my pair'");
    ASSERT_EQ(r.code, 0) << r.err;
    // Two calls, because the first merge writes a card that has to be pushed. The run after this
    // one changes nothing and so makes a single call, and it gets the pair from the status and not
    // from its command line.
    EXPECT_EQ(calls(), "sync|--|my pair|\nsync|--|my pair|\n") << "pulled, and pushed what the merge wrote";
    EXPECT_EQ(r.err.find("without --vdirsyncer"), std::string::npos) << r.err;

    std::filesystem::remove(dir.file("calls"));
    r = withPath("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(calls(), "sync|--|my pair|\n") << "remembered; nothing to push";
    EXPECT_NE(r.err.find("nothing to do"), std::string::npos) << r.err;

    // Without a pair the summary says the folder is as vdirsyncer left it.
    writeStored("c.qdl", book_text(kHeader, {entry({"Bob", "1"})}));
    r = withPath("sync " + q("c.qdl") + " " + q("cards-c"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("without --vdirsyncer PAIR"), std::string::npos) << r.err;
    EXPECT_EQ(withPath("sync " + q("c.qdl") + " " + q("cards-c") + " --vdirsyncer -x").code, kUsage);
}

// A phone's whole address book: more contacts than one book holds are
// refused, counted, with the remedy; with --split they stay in as many books
// as they need, each contact in exactly one, and a second run writes nothing.
// An edit in a later book reaches its card; that book alone is written.
TEST_F(ZarnuBook, SyncSplitsAnAddressBookLargerThanOneBook)
{
    std::filesystem::create_directory(dir.file("cards"));
    constexpr int kCards = 2000;
    // Each card has its own UID, name and number, so none of them may merge. With Ann and Bob from
    // the book there are 2002 contacts, the number the refusal must give.
    for (int i = 0; i < kCards; ++i)
        std::ofstream(dir.file("cards") + "/c" + std::to_string(i) + ".vcf", std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" << i << "\r\nFN:Person " << i
            << "\r\nTEL;TYPE=CELL:07700 9" << 10000 + i << "\r\nEND:VCARD\r\n";
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"}), entry({"Bob", "2"})}));
    const std::string before = slurp(dir.file("b.qdl"));

    Outcome r = run("sync " + q("b.qdl") + " " + q("cards"));
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("hold 2002 contacts"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed. --split"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir.file("b.qdl")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.qdl.sync")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b-2.qdl")));

    r = run("sync " + q("b.qdl") + " " + q("cards") + " --split");
    ASSERT_EQ(r.code, 0) << r.err;
    // Looks the set up on disk each time it is called: b.qdl, then b-2.qdl, b-3.qdl and on until a
    // number is missing.
    const auto books = [&] {
        std::vector<std::string> paths{dir.file("b.qdl")};
        for (int k = 2; std::filesystem::exists(dir.file("b-" + std::to_string(k) + ".qdl")); ++k)
            paths.push_back(dir.file("b-" + std::to_string(k) + ".qdl"));
        return paths;
    };
    // Of so many books the summary names the first three and the last three.
    {
        const std::vector<std::string> set = books();
        // The checks below need books in the middle that the summary leaves out. With more than
        // eight, the fourth lies outside both the first three and the last three.
        ASSERT_GT(set.size(), 8U);
        EXPECT_NE(r.err.find("kept in " + std::to_string(set.size()) + " books: " + set[0] + " ("), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(set[2] + " ("), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(set[3] + " ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(", ..., " + set[set.size() - 3] + " ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(set.back() + " ("), std::string::npos) << r.err;
    }
    // A multiset keeps names that occur twice. Its size shows that no contact was lost, and the
    // comparison with a plain set further down shows that none is in two books.
    std::multiset<std::string> names;
    for (const std::string& path : books()) {
        const auto book = readBook(path);
        ASSERT_TRUE(book) << path;
        EXPECT_EQ(book->header.BookName, kHeader.BookName) << path;
        RichTextBox box;
        box.LoadFile(path);
        // The limit applies to the text as it is stored, enciphered, and counts characters and not
        // bytes, so it is measured on what the file holds and not on the deciphered entries.
        EXPECT_LE(char_count(box.Text()), kMaxTextChars) << path;
        for (const Entry& e : book->entries) names.insert(e.fields[0]);
    }
    EXPECT_GE(books().size(), 5U);
    EXPECT_EQ(names.size(), std::size_t{kCards + 2});
    for (const std::string& n : {std::string("Ann"), std::string("Bob"), std::string("Person 0"), std::string("Person 1999")})
        EXPECT_EQ(names.count(n), 1U) << n;
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "each contact once";

    std::vector<std::filesystem::file_time_type> times;
    for (const std::string& path : books()) times.push_back(mtime(path));
    r = run("sync " + q("b.qdl") + " " + q("cards") + " --split");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("nothing to do"), std::string::npos) << r.err;
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(mtime(books()[k]), times[k]) << books()[k];

    // An edit in the third book.
    const std::string third = books()[2];
    auto book = readBook(third);
    ASSERT_TRUE(book);
    const std::string who = book->entries[0].fields[0];
    book->entries[0].fields[1] = "01632 960999";
    writeStored("b-3.qdl", book_text(book->header, book->entries));
    // The test has just written the third book, so its time is taken anew; the others keep the
    // times from before, and these must still hold after the sync.
    times[2] = mtime(third);
    r = run("sync " + q("b.qdl") + " " + q("cards") + " --split");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("to the folder 0 new, 1 changed"), std::string::npos) << r.err;
    for (std::size_t k = 0; k < times.size(); ++k)
        if (k != 2) {
            EXPECT_EQ(mtime(books()[k]), times[k]) << books()[k];
        }
    bool found = false;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("cards"))) {
        const std::string text = slurp(f.path().string());
        // The line break at the end of the search text keeps "Person 1" from matching the card of
        // "Person 10".
        if (text.find("FN:" + who + "\r\n") != std::string::npos)
            found = text.find("01632 960999") != std::string::npos;
    }
    EXPECT_TRUE(found) << who << "'s card has the book's edit";

    // --split is remembered: a run without it keeps the set.
    for (std::size_t k = 0; k < times.size(); ++k) times[k] = mtime(books()[k]);
    const std::size_t count = books().size();
    r = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("nothing to do"), std::string::npos) << r.err;
    EXPECT_EQ(books().size(), count);
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(mtime(books()[k]), times[k]) << books()[k];
}

// One contact larger than a whole book: named, nothing written, and no
// advice to split, which could not help; the same for a sync.
TEST_F(ZarnuBook, OneContactLargerThanABookIsRefusedWithNothingWritten)
{
    // Its values fit what the reader holds of one contact, its entry does not.
    std::string huge = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Huge\r\n";
    for (int j = 0; j < 1350; ++j) huge += "TEL;TYPE=CELL:07700 9" + std::to_string(10000 + j) + "\r\n";
    huge += "END:VCARD\r\n";
    // The large contact stands between two small ones. Neither may be written when the middle one
    // cannot be, with --split no more than without it, since a set of books that lacks one contact
    // would look complete.
    std::ofstream(dir.file("c.vcf"), std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n" << huge << "BEGIN:VCARD\r\nFN:Zed\r\nEND:VCARD\r\n";
    for (const std::string split : {"", " --split"}) {
        const Outcome r = run("import " + q("c.vcf") + " -o " + q("b.qdl") + " --name B --user U" + split);
        EXPECT_EQ(r.code, kFailed) << split;
        EXPECT_NE(r.err.find("the contact \"Huge\" alone takes"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("--split writes"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("b.qdl"))) << split;
        EXPECT_FALSE(std::filesystem::exists(dir.file("b-2.qdl"))) << split;
    }
    std::filesystem::create_directory(dir.file("cards"));
    std::ofstream(dir.file("cards") + "/huge.vcf", std::ios::binary) << huge;
    writeStored("s.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    const std::string before = slurp(dir.file("s.qdl"));
    const Outcome r = run("sync " + q("s.qdl") + " " + q("cards") + " --split");
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("the contact \"Huge\" alone takes"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir.file("s.qdl")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s-2.qdl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.qdl.sync")));
}

// A side gone whole is taken for a mistake, not for the wish to empty the
// other: nothing changes. A book synced with one folder is not synced with
// another behind its back.
TEST_F(ZarnuBook, SyncRefusesToEmptyASideOnAGuess)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"}), entry({"Bob", "2"})}));
    ASSERT_EQ(run("sync " + q("b.qdl") + " " + q("cards")).code, 0);
    const std::string bytes = slurp(dir.file("b.qdl"));
    // The folder is renamed, not emptied, which is how a disk that is not mounted or a moved
    // folder looks to the tool. Read as deletions, it would take both contacts out of the book.
    std::filesystem::rename(dir.file("cards"), dir.file("moved"));
    Outcome r = run("sync " + q("b.qdl") + " " + q("cards"));
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("not there, though 2 cards were synced"), std::string::npos) << r.err;
    // An empty folder under the right name is the second way for the cards to be gone, and it has
    // a message of its own.
    std::filesystem::create_directory(dir.file("cards"));
    r = run("sync " + q("b.qdl") + " " + q("cards"));
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("holds no cards, though 2 were synced"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir.file("b.qdl")), bytes);
    r = run("sync " + q("b.qdl") + " " + q("moved-again"));
    EXPECT_EQ(r.code, kFailed);
    EXPECT_NE(r.err.find("kept in step with"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir.file("b.qdl")), bytes);
    // The book remembers its folder, but the folder must still be given: a sync with the book
    // alone is a usage error.
    EXPECT_EQ(run("sync " + q("b.qdl")).code, kUsage);
}

} // namespace

namespace {

// import --vdir takes the cards in the order they give: by REV where they
// carry one (its two spellings alike), the others after, by file name.
TEST_F(ZarnuBook, ImportOfAVdirKeepsTheCardsOrder)
{
    std::filesystem::create_directory(dir.file("cards"));
    // Writes a card whose name says which place it should take. The file names a to e run against
    // that order, so a tool that went by file name alone would give Second, Fourth, First.
    const auto card = [&](const std::string& file, const std::string& name, const std::string& rev) {
        std::ofstream(dir.file("cards/" + file), std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n" + (rev.empty() ? "" : "REV:" + rev + "\r\n") +
                   "END:VCARD\r\n";
    };
    card("a.vcf", "Second", "2026-03-01T10:00:00Z");
    card("b.vcf", "Fourth", "");
    // The short spelling of a date and time. Compared as raw text it would come after the other
    // two, since "-" sorts before "0", though its date is the earliest; the tool has to read both
    // spellings as times.
    card("c.vcf", "First", "20260101T090000Z");
    card("d.vcf", "Fifth", "");
    card("e.vcf", "Third", "2026-03-01T10:00:01Z");
    const Outcome r = run("import --vdir " + q("cards") + " -o " + q("b.qdl") + " --name N --user U");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto book = readBook(dir.file("b.qdl"));
    ASSERT_TRUE(book);
    std::vector<std::string> names;
    for (const Entry& e : book->entries) names.push_back(e.fields[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Third", "Fourth", "Fifth"}));
}

} // namespace

namespace {

// Syncs and imports of one book at once, as processes: each waits for the
// book, none loses another's change, and the book and the folder end with
// each contact once.
TEST_F(ZarnuBook, SyncsAndImportsAtOnceLoseNothing)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    ASSERT_EQ(run("sync " + q("b.qdl") + " " + q("cards")).code, 0);
    std::string script;
    // Each round adds a card to the folder and prepares one CSV, then queues a sync and an import
    // of it. The files are all in place before the script starts, so the twelve processes compete
    // for the book and not with the test.
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        std::ofstream(dir.file("cards/new" + n + ".vcf"))
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Card " << n << "\r\nTEL;TYPE=CELL:0770" << n << "\r\nEND:VCARD\r\n";
        std::ofstream(dir.file("c" + n + ".csv")) << "Name,Home Phone\r\nImported " << n << ",0163" << n << "\r\n";
        const std::string tool = "'" + std::string(ZARNU_BOOK_EXE) + "'";
        script += "(" + tool + " sync " + q("b.qdl") + " " + q("cards") + " 2>/dev/null; echo $? >" + q("s" + n) + ") & ";
        script += "(" + tool + " import " + q("c" + n + ".csv") + " --into " + q("b.qdl") + " 2>/dev/null; echo $? >" +
                  q("i" + n) + ") & ";
    }
    ASSERT_EQ(std::system(("bash -c \"" + script + "wait\"").c_str()), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(slurp(dir.file("s" + std::to_string(i))), "0\n") << "sync " << i;
        EXPECT_EQ(slurp(dir.file("i" + std::to_string(i))), "0\n") << "import " << i;
    }
    // The last imports came after the last sync: one more run carries them.
    const Outcome last = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(last.code, 0) << last.err;
    EXPECT_NE(run("sync " + q("b.qdl") + " " + q("cards")).err.find("nothing to do"), std::string::npos);
    const auto book = readBook(dir.file("b.qdl"));
    ASSERT_TRUE(book);
    std::multiset<std::string> names;
    for (const Entry& e : book->entries) names.insert(e.fields[0]);
    // One from the start, six from cards and six from CSV files make 13. The multiset would show a
    // contact that was taken in twice, which a set would hide.
    EXPECT_EQ(names.size(), 13U) << "Ann, 6 cards, 6 imports";
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "none twice";
    std::size_t cards = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("cards"))) cards += f.path().extension() == ".vcf";
    EXPECT_EQ(cards, 13U);
}

// A card the book cannot store is left as it is and said, and the run
// fails with its own code, unless the run is told what to do with its
// characters or to leave such cards; what it is told is remembered.
TEST_F(ZarnuBook, SyncLeavesACardItCannotStore)
{
    // A code of its own beside the four at the top: the sync was made, so it is no failure, but it
    // is not complete either, and a script should be able to tell.
    constexpr int kLeftOut = 5;
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann", "1"})}));
    std::filesystem::create_directory(dir.file("cards"));
    std::ofstream(dir.file("cards/zhuk.vcf")) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Жук\r\nEND:VCARD\r\n";
    const Outcome left = run("sync " + q("b.qdl") + " " + q("cards"));
    EXPECT_EQ(left.code, kLeftOut) << left.err;
    EXPECT_NE(left.err.find("zhuk.vcf: "), std::string::npos) << left.err;
    EXPECT_NE(left.err.find("it was left as it is"), std::string::npos) << left.err;
    EXPECT_NE(left.err.find("1 card(s) left out"), std::string::npos) << left.err;
    EXPECT_NE(left.err.find("--allow-left-out"), std::string::npos) << left.err;
    EXPECT_EQ(readBook(dir.file("b.qdl"))->entries.size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(dir.file("cards/zhuk.vcf")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.qdl.sync"))) << "the rest of the sync was made";

    const Outcome allowed = run("sync " + q("b.qdl") + " " + q("cards") + " --allow-left-out");
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("1 cards left out"), std::string::npos) << allowed.err;
    // Run without the option. The choice was stored with the sync's status, so the same card left
    // out no longer counts against the run.
    EXPECT_EQ(run("sync " + q("b.qdl") + " " + q("cards")).code, 0) << "remembered";

    const Outcome taken = run("sync " + q("b.qdl") + " " + q("cards") + " --replace-unstorable");
    ASSERT_EQ(taken.code, 0) << taken.err;
    EXPECT_EQ(readBook(dir.file("b.qdl"))->entries.size(), 2U);
    // Remembered: the phone's later change to the name in Cyrillic comes in
    // at a run without the option, not skipped.
    std::string card = slurp(dir.file("cards/zhuk.vcf"));
    // The change adds a number and leaves the Cyrillic name as it is. If the replacement of
    // characters were not remembered, the card would be left out again and its new number would
    // not reach the book.
    card.replace(card.find("FN:"), 3, "TEL;TYPE=CELL:07700 900123\r\nFN:");
    std::ofstream(dir.file("cards/zhuk.vcf")) << card;
    const Outcome later = run("sync " + q("b.qdl") + " " + q("cards"));
    ASSERT_EQ(later.code, 0) << later.err;
    EXPECT_NE(later.err.find("to the book 0 new, 1 changed"), std::string::npos) << later.err;
}

} // namespace

namespace {

// What a file is, told by its content (and a vCard's name), and what is
// wrong with it said of that.
struct ShapeCase {
    // A file's name and bytes, and what the import must say of it. The name is part of the case,
    // since an extension can disagree with the content.
    const char* name;
    std::string file;
    std::string bytes;
    int code;
    std::string says;
};

class FileShapes : public ZarnuBook, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(FileShapes, AreToldByWhatTheyHold)
{
    std::ofstream(dir.file(GetParam().file), std::ios::binary) << GetParam().bytes;
    const Outcome r = run("import " + q(GetParam().file) + " -o " + q("n.qdl") + " --name N --user U");
    EXPECT_EQ(r.code, GetParam().code) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
}

// The strings with zero bytes are given their length, 16 for the PNG and 8 for the ZIP, because a
// literal taken without one ends at its first zero. The cases set names against content: a vCard
// in a .txt is imported, a picture and an archive named .csv are refused as what they are, and a
// .vcf without a card is told so.
INSTANTIATE_TEST_SUITE_P(ZarnuBook, FileShapes, ::testing::Values(
    ShapeCase{"a_grouped_begin", "c.txt", "home.begin:vcard\r\nhome.fn:Ann\r\nhome.tel;type=cell:1\r\nhome.end:vcard\r\n",
              0, "Read 1 contacts"},
    ShapeCase{"an_empty_vcf", "c.vcf", "", kFailed, "the file is empty"},
    ShapeCase{"a_byte_order_mark_alone", "c.vcf", "\xEF\xBB\xBF\r\n", kFailed, "the file is empty"},
    ShapeCase{"an_empty_csv", "c.csv", "  \n", kFailed, "the file is empty"},
    ShapeCase{"a_png", "c.csv", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), kFailed,
              "not a contacts file: it is a PNG image"},
    ShapeCase{"a_zip", "contacts.csv", std::string("PK\x03\x04\x14\0\0\0", 8), kFailed, "it is a ZIP archive"},
    ShapeCase{"mostly_nul_bytes", "c.csv", std::string(600, '\0') + "Name\r\nAnn\r\n", kFailed, "binary data"},
    ShapeCase{"a_vcf_that_is_no_vcard", "c.vcf", "hello\r\nworld\r\n", kFailed, "no vCard was found"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A phone's whole export into as many books as it needs: each within the
// format's limit and readable as the program reads it, all with the same
// header, the entries adding up to the contacts in their order.
class SplitImport : public ZarnuBook {
protected:
    // A Google-style export: numbered phone and e-mail pairs, an address.
    void googleCsv(const std::string& name, int contacts)
    {
        // Adding `i` to 10000 keeps the numbers at five digits, so contacts are of nearly equal
        // length. The text of every cell is tied to `i`, which makes each contact distinct and
        // lets a test foretell the values of a given one.
        std::ofstream out(dir.file(name), std::ios::binary);
        out << "Name,Given Name,Family Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,"
               "E-mail 1 - Type,E-mail 1 - Value,Address 1 - Formatted,Notes\r\n";
        for (int i = 0; i < contacts; ++i)
            out << "Person " << i << ",Person," << i << ",Mobile,+44 7700 9" << 10000 + i << ",Home,+44 1632 9"
                << 10000 + i << ",* Home,p" << i << "@example.org,\"" << i << " High St, Town\",note " << i << "\r\n";
    }
    void vcards(const std::string& name, int cards)
    {
        std::ofstream out(dir.file(name), std::ios::binary);
        for (int i = 0; i < cards; ++i)
            out << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Card " << i << "\r\nTEL;TYPE=CELL:07700 9" << 10000 + i
                << "\r\nEMAIL:c" << i << "@example.org\r\nNOTE:met in " << 1990 + i % 30 << "\r\nEND:VCARD\r\n";
    }
    // Every book of a split, in order: name.qdl, name-2.qdl, ...
    std::vector<ParsedBook> books(const std::string& stem)
    {
        // Goes from name.qdl on to -2, -3 and so forth and stops at the first file that is
        // missing. Every book found is checked on the way: it must be readable, and its text must
        // fit the limit of a split book.
        std::vector<ParsedBook> out;
        for (int k = 1;; ++k) {
            const std::string file = dir.file(stem + (k == 1 ? "" : "-" + std::to_string(k)) + ".qdl");
            if (!std::filesystem::exists(file)) return out;
            auto book = readBook(file);
            EXPECT_TRUE(book) << file << " reads as the program reads it";
            // EXPECT_TRUE goes on after a failure, so the return is what keeps the next line from
            // looking into a book that is not there.
            if (!book) return out;
            EXPECT_TRUE(fits_split_limit(book_text(book->header, book->entries))) << file;
            out.push_back(*book);
        }
    }
};

TEST_F(SplitImport, APhonesExportGoesIntoAsManyBooksAsItNeeds)
{
    struct Case {
        std::string file;
        int contacts;
        std::string prefix;
    };
    for (const Case& c : {Case{"google.csv", 2300, "Person "}, Case{"cards.vcf", 1000, "Card "}}) {
        SCOPED_TRACE(c.file);
        if (c.file.ends_with(".csv")) googleCsv(c.file, c.contacts);
        else vcards(c.file, c.contacts);
        const std::string stem = "split-" + c.file.substr(0, c.file.find('.'));
        // The same import without --split comes first. It has to be refused, with the option named
        // as the remedy, and leave no file, or the split import after it would meet a book in its
        // way.
        const Outcome refused = run("import " + q(c.file) + " -o " + q(stem + ".qdl") + " --name Phone --user Ann");
        EXPECT_EQ(refused.code, kFailed);
        EXPECT_NE(refused.err.find("of these fit. --split writes them all"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file(stem + ".qdl")));

        const Outcome r = run("import " + q(c.file) + " -o " + q(stem + ".qdl") + " --name Phone --user Ann --split");
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<ParsedBook> all = books(stem);
        ASSERT_GT(all.size(), 1U);
        EXPECT_NE(r.err.find("into " + std::to_string(all.size()) + " books: "), std::string::npos) << r.err;
        // Counts on across the books, so the names must continue from one book to the next: if the
        // first ends with "Person 90", the second begins with "Person 91".
        int next = 0;
        for (const ParsedBook& b : all) {
            EXPECT_EQ(b.header, all.front().header) << "the same header";
            EXPECT_EQ(b.header.BookName, "Phone");
            for (const Entry& e : b.entries) EXPECT_EQ(e.fields[0], c.prefix + std::to_string(next++)) << "in order";
            EXPECT_EQ(b.entries.back().fields[9].find("left out"), std::string::npos);
        }
        EXPECT_EQ(next, c.contacts) << "the entries add up";
        EXPECT_EQ(r.err.find("left out for want of room"), std::string::npos) << "each contact whole: " << r.err;
    }
}

// Into a book that exists: what is there already merges, what does not fit
// beside its entries goes to new books beside it; a book that would be
// replaced stops the import before anything is written.
TEST_F(SplitImport, IntoABookTheRestGoesBesideIt)
{
    // The entry has the name and the home number that googleCsv gives contact 0, +44 1632 9
    // followed by 10000, so that contact merges and does not become a second entry.
    writeStored("b.qdl", book_text({"Family", "Ann", "", "d", "t"}, {entry({"Person 0", "+44 1632 910000"})}));
    googleCsv("g.csv", 400);
    // A file under the name that the second book would take. The import must find it before it
    // writes the first one, or b.qdl would have been changed by a run that then failed.
    std::ofstream(dir.file("b-2.qdl")) << "someone's book";
    const Outcome kept = run("import " + q("g.csv") + " --into " + q("b.qdl") + " --split");
    EXPECT_EQ(kept.code, kFailed);
    EXPECT_NE(kept.err.find("b-2.qdl: the file exists"), std::string::npos) << kept.err;
    EXPECT_EQ(slurp(dir.file("b-2.qdl")), "someone's book");
    EXPECT_EQ(readBook(dir.file("b.qdl"))->entries.size(), 1U) << "nothing written";
    std::filesystem::remove(dir.file("b-2.qdl"));

    const Outcome r = run("import " + q("g.csv") + " --into " + q("b.qdl") + " --split");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<ParsedBook> all = books("b");
    ASSERT_GE(all.size(), 2U);
    std::size_t entries = 0;
    for (const ParsedBook& b : all) {
        EXPECT_EQ(b.header, (BookHeader{"Family", "Ann", "", "d", "t"}));
        entries += b.entries.size();
    }
    // The book's one entry takes in contact 0, and the other 399 are added: 400 in all, over
    // however many books.
    EXPECT_EQ(entries, 400U) << "Person 0 merged into the entry there";
    EXPECT_EQ(all[0].entries[0].fields[2], "+44 7700 910000") << "its mobile number filled in";
    EXPECT_NE(r.err.find("1 merged"), std::string::npos) << r.err;
}

// A split import holds one book at a time: ten times the books take about
// the same memory.
TEST_F(SplitImport, PeakMemoryFollowsOneBookNotTheNumberOfBooks)
{
    if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory says nothing of the tool's";
    googleCsv("small.csv", 600);
    googleCsv("large.csv", 6000);
    const Peak small = runMeasured({"import", dir.file("small.csv"), "-o", dir.file("s.qdl"), "--name", "N", "--user",
                                    "U", "--split"});
    const Peak large = runMeasured({"import", dir.file("large.csv"), "-o", dir.file("l.qdl"), "--name", "N", "--user",
                                    "U", "--split"});
    ASSERT_EQ(small.code, 0);
    ASSERT_EQ(large.code, 0);
    // The large file has ten times the contacts. The check asks for more than four times the
    // books, which leaves room for a last book that is partly filled: with 3 small books it wants
    // over 12. It makes sure that the memory compared below belongs to runs of different length.
    EXPECT_GT(books("l").size(), 8 * books("s").size() / 2);
    // Several times the books may add at most 4 MiB to the peak; a tool that kept finished books
    // or the whole file in memory would pass that.
    EXPECT_LT(large.maxRssKiB, small.maxRssKiB + 4 * 1024)
        << "peak " << small.maxRssKiB << " KiB for " << books("s").size() << " books, " << large.maxRssKiB << " KiB for "
        << books("l").size();
}

} // namespace

namespace {

// A file of no contacts makes no book, whichever way it is imported: with
// -o no file is made, --into leaves the book byte for byte, --split too.
TEST_F(ZarnuBook, AFileOfNoContactsMakesNoBook)
{
    // Three records that are no persons: two organisations and a group. The message counts them by
    // kind, so the user can see that the file was understood and held no one.
    std::ofstream(dir.file("orgs.ldif"), std::ios::binary)
        << "dn: o=Acme\nobjectclass: organization\no: Acme\n\ndn: ou=People,o=Acme\nobjectclass: organizationalUnit\n"
           "ou: People\n\ndn: cn=Staff,o=Acme\nobjectclass: groupOfNames\ncn: Staff\n";
    std::ofstream(dir.file("header.csv"), std::ios::binary) << "Name,Home Phone,E-mail Address\r\n";
    std::ofstream(dir.file("one.csv"), std::ios::binary) << "Name,Home Phone\r\nBo,2\r\n";
    ASSERT_EQ(run("import " + q("one.csv") + " -o " + q("into.qdl") + " --name B --user U").code, 0);
    const std::string before = slurp(dir.file("into.qdl"));
    for (const auto& [file, says] : {std::pair<std::string, std::string>{"orgs.ldif", "the LDIF holds 2 organisation "
                                                                                      "records and 1 group, no contacts"},
                                     {"header.csv", "the CSV holds a header row alone, no contacts"}}) {
        // The four ways to import: a new book or one that exists, each with and without --split.
        // The splitting path must not make an empty first book either.
        for (const std::string& how : {" -o " + q("new.qdl") + " --name N --user U", " -o " + q("new.qdl") +
                                       " --name N --user U --split", " --into " + q("into.qdl"),
                                       " --into " + q("into.qdl") + " --split"}) {
            const Outcome r = run("import " + q(file) + how);
            EXPECT_EQ(r.code, kFailed) << file << how;
            EXPECT_NE(r.err.find(file + ": " + says + "; nothing was written"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("new.qdl"))) << file << how;
            EXPECT_EQ(slurp(dir.file("into.qdl")), before) << file << how;
        }
    }
}

// What the summary echoes of a file never holds its control characters:
// a name that would retitle the terminal is shown as its codes.
TEST_F(ZarnuBook, TheSummaryHoldsNoControlCharacterOfTheFile)
{
    // The name begins with the escape sequence that sets a terminal's title and has a zero byte
    // inside. The literal is broken after \x07 and after a \0, because the letter or digits that
    // follow would otherwise be read as part of the escape.
    std::ofstream(dir.file("ctl.csv"), std::ios::binary)
        << std::string("Name,Home Phone,Notes\r\n\x1B]0;owned\x07" "A\0nn,01\0" "632,x\x7Fy\r\n", 43);
    const Outcome r = run("import " + q("ctl.csv") + " -o " + q("c.qdl") + " --name C --user U");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("(U+001B]0;ownedU+0007Ann): Name: 1 NUL character(s) dropped"), std::string::npos) << r.err;
    // Newlines are the one control character allowed. Where char is signed, the bytes of a UTF-8
    // letter are negative, and the test for c >= 0 lets them through.
    for (char c : r.err) EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7F) << "byte " << int{c};
}

// A split import of a CSV that is not UTF-8 reads it twice, in the code
// page found the first time, and says it once.
TEST_F(ZarnuBook, ASplitImportOfAShiftJisFileSaysItsCodePageOnce)
{
    const std::string shiftJis = std::string(ZARNU_CONTACT_FIXTURES) + "/thunderbird_shift_jis.csv";
    // The first way keeps every contact and writes books; the second drops them all, so it ends
    // with 1. --force is there because the second run finds the first one's book under the same
    // name.
    for (const char* way : {"--replace-unstorable", "--skip-unstorable"}) {
        const Outcome r =
            run("import '" + shiftJis + "' -o " + q("jp.qdl") + " --name J --user U --split --force " + way);
        const auto said = r.err.find("read as shift_jis (detected from the text)");
        // Found once, the phrase is searched for again from the next character on. Since a split
        // import goes through the file twice, a message tied to reading would come twice.
        EXPECT_NE(said, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("read as shift_jis", said + 1), std::string::npos) << r.err;
        if (std::string(way) == "--skip-unstorable") {
            // Every name is Japanese: nothing is left to write.
            EXPECT_NE(r.err.find("row 3 (山田太郎) skipped"), std::string::npos) << r.err;
            EXPECT_EQ(r.code, 1) << r.err;
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
        }
    }
}

} // namespace

// A file whose every contact is skipped (each name in letters a book
// cannot store, --skip-unstorable given) makes no book and changes none,
// as a file of no contacts does.
TEST_F(ZarnuBook, AFileWhoseEveryContactIsSkippedMakesNoBook)
{
    // The names are in Greek letters, so it is the contacts themselves that cannot be stored, not
    // a value beside the name. With --skip-unstorable both are dropped.
    std::ofstream(dir.file("greek.csv"), std::ios::binary) << "Name,Home Phone\r\nΑλέξης,1\r\nΒασίλης,2\r\n";
    std::ofstream(dir.file("one.csv"), std::ios::binary) << "Name,Home Phone\r\nBo,2\r\n";
    ASSERT_EQ(run("import " + q("one.csv") + " -o " + q("into.qdl") + " --name B --user U").code, 0);
    const std::string before = slurp(dir.file("into.qdl"));
    for (const std::string& how : {" -o " + q("new.qdl") + " --name N --user U", " -o " + q("new.qdl") +
                                   " --name N --user U --split", " --into " + q("into.qdl"),
                                   " --into " + q("into.qdl") + " --split"}) {
        const Outcome r = run("import " + q("greek.csv") + " --skip-unstorable" + how);
        EXPECT_EQ(r.code, kFailed) << how << "\n" << r.err;
        // The message gives the count and points back to the reasons listed above it, which the
        // next check looks for. An exit code of 0 would let a script believe that a book had been
        // made.
        EXPECT_NE(r.err.find("greek.csv: every one of its 2 contacts was skipped, as said above; nothing was written"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("skipped: its name holds a character a phone book cannot store"), std::string::npos)
            << "the reason is said: " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.qdl"))) << how;
        EXPECT_EQ(slurp(dir.file("into.qdl")), before) << how;
    }
    // The same option on a file whose contact can be stored: it must not turn an ordinary import
    // into a failure.
    const Outcome some = run("import " + q("one.csv") + " --skip-unstorable -o " + q("some.qdl") + " --name S --user U");
    EXPECT_EQ(some.code, 0) << "a file of which some are kept is imported: " << some.err;
}
