#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>

#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/split.hpp"
#include "platform/rich_text_box.hpp"
#include "tools/contacts.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ZarnuBook : public ::testing::Test {
protected:
    test::TempDir dir;

    Outcome run(const std::string& args, const std::string& input = "")
    {
        std::ofstream(dir.file("stdin")) << input;
        const std::string cmd = std::string("'") + ZARNU_BOOK_EXE + "' " + args + " <'" + dir.file("stdin") +
                                "' >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir.file("stdout")), slurp(dir.file("stderr"))};
    }
    std::string q(const std::string& name) { return "'" + dir.file(name) + "'"; }

    // A book written as the program writes it.
    std::string writeStored(const std::string& name, const std::string& plain)
    {
        std::string ciphered;
        EXPECT_EQ(encipher(plain, ciphered), CipherStatus::Ok);
        RichTextBox box;
        box.SetText(ciphered);
        box.SaveFile(dir.file(name));
        return dir.file(name);
    }
    static Entry entry(std::vector<std::string> f)
    {
        Entry e;
        for (std::size_t k = 0; k < kEntryFields; ++k) e.fields[k] = k < f.size() ? f[k] : kNoneEntered;
        return e;
    }
    static std::optional<ParsedBook> readBook(const std::string& path)
    {
        RichTextBox box;
        box.LoadFile(path);
        std::string plain;
        if (decipher(box.Text(), plain) != CipherStatus::Ok) return std::nullopt;
        return parse_book_text(plain);
    }
};

const BookHeader kHeader{"Family", "Ann", "", "22/12/2026", "10:00:00"};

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
    writeStored("b.qdl", book_text(kHeader, {entry({"Bob", "555 \"1\""}), entry({""})}) + "~x~y");
    const Outcome r = run("export " + q("b.qdl") + " --format json");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["entries"].size(), 2u);
    EXPECT_EQ(j["entries"][0]["home_phone"], "555 \"1\"");
    EXPECT_EQ(j["entries"][0]["notes"], "(None Entered)");
    EXPECT_EQ(j["entries"][1]["name"], "");
    EXPECT_LT(r.out.find("\"name\""), r.out.find("\"home_phone\"")) << "fields in entry order";
}

TEST_F(ZarnuBook, ShowPrintsTheHeaderButNeverThePassword)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "hunter2", "d", "t"}, {entry({"Cy", "1"})}));
    const Outcome r = run("show " + q("b.qdl") + " --password-stdin", "hunter2\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Phone Book Name: Secret"), std::string::npos);
    EXPECT_NE(r.out.find("User Name: Bea"), std::string::npos);
    EXPECT_NE(r.out.find("1. Cy"), std::string::npos);
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
}

TEST_F(ZarnuBook, PasswordRules)
{
    writeStored("b.qdl", book_text({"Secret", "Bea", "hunter2", "d", "t"}, {}));
    const std::string book = q("b.qdl");
    EXPECT_EQ(run("export " + book + " --format json --password-stdin", "hunter2\n").code, 0);
    const Outcome wrong = run("export " + book + " --format json --password-stdin", "Hunter2\n");
    EXPECT_EQ(wrong.code, 3);
    EXPECT_NE(wrong.err.find("That Password is Incorrect"), std::string::npos);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_EQ(run("export " + book + " --format json --password-stdin", "hunter2 \n").code, 3);
    EXPECT_EQ(run("export " + book + " --format json").code, 3) << "no terminal, no password";
    const Outcome arg = run("export " + book + " --format json --password hunter2");
    EXPECT_EQ(arg.code, 1);
    EXPECT_NE(arg.err.find("not taken as arguments"), std::string::npos);
}

struct ErrorCase {
    const char* name;
    std::string args;
    int code;
};

class ZarnuBookErrors : public ZarnuBook, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ZarnuBookErrors, ExitCodes)
{
    writeStored("book.qdl", header_text(kHeader));
    writeStored("short.qdl", "a~b");
    std::ofstream(dir.file("plain.txt")) << "not rtf";
    std::string args = GetParam().args;
    for (std::size_t p; (p = args.find("@")) != std::string::npos;) {
        const auto end = args.find(' ', p);
        const std::string name = args.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        args.replace(p, name.size() + 1, q(name));
    }
    const Outcome r = run(args);
    EXPECT_EQ(r.code, GetParam().code) << r.err;
    if (r.code == 2) {
        EXPECT_NE(r.err.find(dir.path().string()), std::string::npos) << "names the file: " << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(ZarnuBook, ZarnuBookErrors, ::testing::Values(
    ErrorCase{"no_command", "", 1}, ErrorCase{"unknown_command", "frob", 1},
    ErrorCase{"bad_format", "export @book.qdl --format xml", 1}, ErrorCase{"missing_format", "export @book.qdl", 1},
    ErrorCase{"unknown_option", "show @book.qdl --verbose", 1}, ErrorCase{"help", "--help", 0},
    ErrorCase{"missing_file", "show @none.qdl", 2}, ErrorCase{"not_rtf", "show @plain.txt", 2},
    ErrorCase{"not_a_book", "show @short.qdl", 2}, ErrorCase{"book_as_entry", "entry @book.qdl", 2},
    ErrorCase{"unwritable_output", "export @book.qdl --format csv -o @gone/out.csv", 2},
    ErrorCase{"import_without_name", "import @c.csv -o @n.qdl --user u", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZarnuBook, CsvRoundTrip)
{
    const std::string csv =
        "Name,home phone,Mobile Phone,Work Phone,Other,Home Fax,Work Fax,Home E-Mail,Work E-Mail,Notes\r\n"
        "\"Smith, Ann\",\"01632 \"\"9\"\"\",,,,,,ann@example.org,,\"two\r\nlines\"\r\n"
        "Bob,,07700,,,,,,,\r\n";
    std::ofstream(dir.file("in.csv"), std::ios::binary) << csv;
    const Outcome imp = run("import " + q("in.csv") + " -o " + q("new.qdl") + " --name Imported --user Me");
    ASSERT_EQ(imp.code, 0) << imp.err;
    const auto book = readBook(dir.file("new.qdl"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->header.BookName, "Imported");
    EXPECT_EQ(book->header.Password, "");
    ASSERT_EQ(book->entries.size(), 2u);
    EXPECT_EQ(book->entries[0].fields[0], "Smith, Ann");
    EXPECT_EQ(book->entries[0].fields[1], "01632 \"9\"");
    EXPECT_EQ(book->entries[0].fields[2], "(None Entered)");
    EXPECT_EQ(book->entries[0].fields[9], "two\r\nlines");
    const Outcome exp = run("export " + q("new.qdl") + " --format csv");
    ASSERT_EQ(exp.code, 0);
    EXPECT_EQ(exp.out.substr(exp.out.find("\r\n")), csv.substr(csv.find("\r\n"))) << "the same contacts back";
}

TEST_F(ZarnuBook, VcardRoundTrip)
{
    writeStored("b.qdl", book_text(kHeader, {entry({"Ann Smith", "1", "2", "3", "4", "5", "6", "a@h", "a@w", "n; o, \\"}),
                                             entry({"Bob", "(None Entered)", "7"})}));
    const Outcome exp = run("export " + q("b.qdl") + " --format vcard");
    ASSERT_EQ(exp.code, 0) << exp.err;
    EXPECT_NE(exp.out.find("TEL;TYPE=HOME,VOICE:1\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("TEL;TYPE=CELL:2\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("TEL;TYPE=WORK,FAX:6\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("N:Smith;Ann;;;\r\n"), std::string::npos);
    EXPECT_NE(exp.out.find("NOTE:n\\; o\\, \\\\\r\n"), std::string::npos);
    EXPECT_EQ(exp.out.find("(None Entered)"), std::string::npos);
    std::ofstream(dir.file("c.vcf"), std::ios::binary) << exp.out;
    ASSERT_EQ(run("import " + q("c.vcf") + " -o " + q("back.qdl") + " --name B --user U").code, 0);
    const auto back = readBook(dir.file("back.qdl"));
    ASSERT_TRUE(back);
    const auto original = parse_book_text(book_text(kHeader, {entry({"Ann Smith", "1", "2", "3", "4", "5", "6", "a@h", "a@w", "n; o, \\"}),
                                                              entry({"Bob", "(None Entered)", "7"})}));
    EXPECT_EQ(back->entries, original->entries);
}

TEST_F(ZarnuBook, ImportReadsVcard4)
{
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
    EXPECT_EQ(f[7], "d@h");
    EXPECT_EQ(f[8], "d@w");
    EXPECT_EQ(f[9], "long note");
    EXPECT_EQ(f[1], "(None Entered)");
}

TEST_F(ZarnuBook, ImportRefusesWhatTheProgramCouldNotReadBack)
{
    std::ofstream(dir.file("tilde.csv")) << "Name,Notes\nok,fine\nBad~Name,x\n";
    const Outcome r = run("import " + q("tilde.csv") + " -o " + q("n.qdl") + " --name B --user U");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("row 3"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.qdl")));

    std::ofstream(dir.file("cyr.vcf")) << "BEGIN:VCARD\nFN:ok\nEND:VCARD\nBEGIN:VCARD\nFN:Жук\nEND:VCARD\n";
    const Outcome v = run("import " + q("cyr.vcf") + " -o " + q("n.qdl") + " --name B --user U");
    EXPECT_EQ(v.code, 2);
    EXPECT_NE(v.err.find("card 2"), std::string::npos) << v.err;

    std::string big = "Name\n";
    for (int i = 0; i < 400; ++i) big += std::string(100, 'x') + "\n";
    std::ofstream(dir.file("big.csv")) << big;
    const Outcome b = run("import " + q("big.csv") + " -o " + q("n.qdl") + " --name B --user U");
    EXPECT_EQ(b.code, 2);
    EXPECT_NE(b.err.find("too many"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.qdl")));
}

TEST_F(ZarnuBook, ImportWithPasswordAndForce)
{
    std::ofstream(dir.file("c.csv")) << "Name\nAnn\n";
    std::ofstream(dir.file("n.qdl")) << "existing";
    EXPECT_EQ(run("import " + q("c.csv") + " -o " + q("n.qdl") + " --name B --user U").code, 2);
    EXPECT_EQ(slurp(dir.file("n.qdl")), "existing");
    ASSERT_EQ(run("import " + q("c.csv") + " -o " + q("n.qdl") + " --name B --user U --force --password-stdin",
                  "pw\n").code, 0);
    EXPECT_EQ(readBook(dir.file("n.qdl"))->header.Password, "pw");
    EXPECT_EQ(run("show " + q("n.qdl") + " --password-stdin", "pw\n").code, 0);
}

TEST_F(ZarnuBook, EntryFiles)
{
    writeStored("e.qdn", join_fields({"Bob", "1", "2", "3", "4", "5", "6", "7", "8", ""}));
    const Outcome r = run("entry " + q("e.qdn"));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["name"], "Bob");
    EXPECT_EQ(j["work_email"], "8");
    EXPECT_TRUE(j["notes"].is_null()) << "nine elements: the notes were empty";
    EXPECT_EQ(run("entry " + q("e.qdn") + " --format csv").out,
              "Name,Home Phone,Mobile Phone,Work Phone,Other,Home Fax,Work Fax,Home E-Mail,Work E-Mail,Notes\r\n"
              "Bob,1,2,3,4,5,6,7,8,\r\n");
}

TEST(Vcard, EscapingAndFolding)
{
    EXPECT_EQ(contacts::vcard_escape("a,b;c\\d\r\ne\nf"), "a\\,b\\;c\\\\d\\ne\\nf");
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
    const std::string wide = contacts::vcard_fold("NOTE:" + std::string(35, 'x') + std::string(40, '\xC3') + "\xA9");
    EXPECT_EQ(wide.find("\r\n \xA9"), std::string::npos) << "never inside a UTF-8 sequence";
}

} // namespace
