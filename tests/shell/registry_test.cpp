/*
 * Checks how the program's file types are registered, against a registry kept in a .reg file and
 * against small backends that record or refuse calls. register_on_first_run looks for the marker
 * reg.qds in the program folder, registers if it is missing, and leaves it only if everything
 * succeeded. The tests read the hive back and compare it whole with one expected table, so a
 * surplus key fails as much as a missing one. The rest covers the file format, concurrent writers,
 * and how often the hive is saved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/paths.hpp"
#include "platform/rich_text_box.hpp"
#include "shell/file_type.hpp"
#include "shell/registry.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;

namespace {

using Values = std::map<std::string, std::map<std::string, std::string>>; // key -> name -> data

// Reads the hive back through load(). Its map is keyed by the lower-case path, so the result is
// keyed by the name as it was written, and letter case counts in comparisons.
Values dump(const FileRegistry& reg)
{
    FileRegistry::Hive hive;
    EXPECT_TRUE(reg.load(hive));
    Values out;
    for (const auto& [_, key] : hive) out[key.name] = key.values;
    return out;
}

// The complete result of a registration: 3 extension keys, 2 ShellNew keys and 5 keys for each of
// 3 classes, 20 in all. An empty name stands for a key's default value. There is no ShellNew for
// .qds.
Values expectedTable(const std::string& folder)
{
    const std::string icon = program_file(folder, "Zarnu.ico");
    // Quoted, since the folder may contain blanks, as the fixture's "Program Files" does.
    const std::string command = "\"" + program_file(folder, "Zarnu.exe") + "\"";
    Values v;
    v[".qdl"] = {{"", "qdlfile"}};
    v[".qds"] = {{"", "qdsfile"}};
    v[".qdn"] = {{"", "qdnfile"}};
    v[".qdl\\ShellNew"] = {{"NullFile", ""}};
    v[".qdn\\ShellNew"] = {{"NullFile", ""}};
    const std::vector<std::pair<std::string, std::string>> classes{
        {"qdl", "Phone Book"}, {"qds", "Phone Book Dependancy File"}, {"qdn", "Phone Book Entry"}};
    for (const auto& [ext, description] : classes) {
        const std::string c = ext + "file";
        v[c] = {{"", description}};
        v[c + "\\DefaultIcon"] = {{"", icon}};
        v[c + "\\Shell"] = {{"", "Open"}};
        v[c + "\\Shell\\Open"] = {{"", "&Open"}};
        v[c + "\\Shell\\Open\\command"] = {{"", command}};
    }
    return v;
}

// Records the order of the calls and can raise a runtime error on one.
class RecordingRegistry : public RegistryBackend {
public:
    bool createKey(RootKey, const std::string& path) override { return log("create " + path); }
    bool setStringValue(RootKey, const std::string& path, const std::string& name, const std::string& data) override
    {
        return log("set " + path + " [" + name + "]=" + data);
    }
    bool deleteKey(RootKey, const std::string& path) override { return log("delete " + path); }
    std::vector<std::string> calls;
    std::string failOn;

private:
    bool log(const std::string& call)
    {
        // Thrown before the call is recorded, so after a failure the last entry is the call before
        // the failing one.
        if (!failOn.empty() && call.rfind(failOn, 0) == 0) throw std::runtime_error("Automation error");
        calls.push_back(call);
        return false; // return codes are ignored
    }
};

class Registration : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string folder = dir.file("Program Files/Zarnu");
    // Its folder is not made by the fixture, so the first write has to create it.
    FileRegistry reg{dir.file("share/zarnu/HKEY_CLASSES_ROOT.reg")};
    void SetUp() override { std::filesystem::create_directories(folder); }
};

TEST_F(Registration, FirstRunWritesExactlyTheTableAndTheMarker)
{
    register_on_first_run(reg, folder);
    EXPECT_EQ(dump(reg), expectedTable(folder));
    EXPECT_TRUE(std::filesystem::exists(program_file(folder, "reg.qds")));
    RichTextBox marker;
    // The marker is a document the holder can load, not an empty file.
    EXPECT_NO_THROW(marker.LoadFile(program_file(folder, "reg.qds")));
}

TEST_F(Registration, TheNextStartRegistersNothingAndADeletedMarkerRegistersAgain)
{
    register_on_first_run(reg, folder);
    const auto after = dump(reg);
    // A fresh backend still gets no call, which shows that the marker in the program folder
    // decides and not what the registry holds.
    RecordingRegistry recorder;
    register_on_first_run(recorder, folder);
    EXPECT_TRUE(recorder.calls.empty());

    std::filesystem::remove(program_file(folder, "reg.qds"));
    register_on_first_run(reg, folder);
    EXPECT_EQ(dump(reg), after);
    EXPECT_TRUE(std::filesystem::exists(program_file(folder, "reg.qds")));
}

TEST_F(Registration, CallsComeInTheirOrder)
{
    RecordingRegistry recorder;
    RegisterProgramFileTypes(recorder, folder);
    std::vector<std::string> extensions;
    // Keeps only the extension keys themselves: a backslash means a subkey, and substr(7) cuts off
    // "create ", leaving for instance ".qdl".
    for (const auto& c : recorder.calls)
        if (c.rfind("create .", 0) == 0 && c.find('\\') == std::string::npos) extensions.push_back(c.substr(7));
    EXPECT_EQ(extensions, (std::vector<std::string>{".qdl", ".qds", ".qdn"}));
    // One type takes 14 calls up to its ShellNew: 6 keys created, 6 values set, then ShellNew's
    // key and its value. The trailing backslash in "qdlfile\" comes from an empty subkey, and
    // FileRegistry files such a path under "qdlfile".
    const std::vector<std::string> first(recorder.calls.begin(), recorder.calls.begin() + 14);
    EXPECT_EQ(first, (std::vector<std::string>{
        "create .qdl", "create qdlfile", "create qdlfile\\DefaultIcon", "create qdlfile\\Shell",
        "create qdlfile\\Shell\\Open", "create qdlfile\\Shell\\Open\\command",
        "set .qdl\\ [" "]=qdlfile", "set qdlfile\\ []=Phone Book",
        "set qdlfile\\DefaultIcon []=" + program_file(folder, "Zarnu.ico"), "set qdlfile\\Shell []=Open",
        "set qdlfile\\Shell\\Open []=&Open",
        "set qdlfile\\Shell\\Open\\command []=\"" + program_file(folder, "Zarnu.exe") + "\"",
        "create .qdl\\ShellNew", "set .qdl\\ShellNew [NullFile]="}));
    EXPECT_EQ(recorder.calls[14], "delete qdlfile\\QuickView");
}

TEST_F(Registration, ShellNewFromAnEarlierRegistrationIsRemoved)
{
    // Neither this key nor the QuickView below is in the expected table, so the comparison passes
    // only if the registration deletes both.
    registry_access::CreateKey(reg, RootKey::ClassesRoot, ".qds", "ShellNew");
    registry_access::SetStringValue(reg, RootKey::ClassesRoot, "qdlfile", "QuickView", "", "*");
    RegisterProgramFileTypes(reg, folder);
    EXPECT_EQ(dump(reg), expectedTable(folder));
}

TEST_F(Registration, DeletingAMissingKeyIsNoError)
{
    EXPECT_TRUE(file_types::SetShellNew(reg, "qds", false));
    EXPECT_TRUE(file_types::SetQuickView(reg, "qds", false));
    EXPECT_TRUE(dump(reg).empty());
}

TEST_F(Registration, AKeyWithSubkeysIsNotDeleted)
{
    // Creating "a\b" creates "a" as well, as the count below shows.
    registry_access::CreateKey(reg, RootKey::ClassesRoot, "a\\b");
    // In byte order "a-c" lies between "a" and "a\b", because "-" sorts before the backslash. A
    // check of only the key next to "a" would miss the subkey, and "a-c" itself must not count as
    // one.
    registry_access::CreateKey(reg, RootKey::ClassesRoot, "a-c");
    registry_access::DeleteKey(reg, RootKey::ClassesRoot, "a");
    EXPECT_EQ(dump(reg).count("a"), 1u);
    registry_access::DeleteKey(reg, RootKey::ClassesRoot, "A\\B"); // names are case-insensitive
    registry_access::DeleteKey(reg, RootKey::ClassesRoot, "a");
    EXPECT_EQ(dump(reg), (Values{{"a-c", {}}}));
}

TEST_F(Registration, QuickViewFlagTrue)
{
    EXPECT_TRUE(file_types::SetQuickView(reg, "qdl", true));
    EXPECT_EQ(dump(reg)["qdlfile\\QuickView"], (std::map<std::string, std::string>{{"", "*"}}));
}

TEST_F(Registration, VerbWithBlanks)
{
    RecordingRegistry recorder;
    // Blanks become underscores in the key name, while the menu text keeps them and gets a leading
    // "&".
    EXPECT_TRUE(file_types::RegisterFileType(recorder, "qdl", "Phone Book", "icon", "Open With Care", "cmd"));
    const auto has = [&](const std::string& c) {
        return std::find(recorder.calls.begin(), recorder.calls.end(), c) != recorder.calls.end();
    };
    EXPECT_TRUE(has("create qdlfile\\Shell\\Open_With_Care\\command"));
    EXPECT_TRUE(has("set qdlfile\\Shell []=Open_With_Care"));
    EXPECT_TRUE(has("set qdlfile\\Shell\\Open_With_Care []=&Open With Care"));
    EXPECT_TRUE(has("delete .qdl\\ShellNew")) << "flags default to False and are acted on";
}

TEST_F(Registration, RuntimeErrorsEndARoutineWithFalse)
{
    RecordingRegistry recorder;
    recorder.failOn = "create .qdl\\ShellNew";
    EXPECT_FALSE(file_types::SetShellNew(recorder, "qdl", true));
    recorder.calls.clear();
    // SetShellNew catches its own error and its result does not count here, so the calls go on to
    // QuickView.
    EXPECT_TRUE(file_types::RegisterFileType(recorder, "qdl", "d", "i", "Open", "c", true))
        << "an error in SetShellNew does not stop RegisterFileType";
    EXPECT_EQ(recorder.calls.back(), "delete qdlfile\\QuickView");
    recorder.failOn = "set qdlfile\\DefaultIcon";
    recorder.calls.clear();
    // An error in the routine's own calls does end it: the icon is refused, so the last call
    // recorded is the description.
    EXPECT_FALSE(file_types::RegisterFileType(recorder, "qdl", "d", "i", "Open", "c"));
    EXPECT_EQ(recorder.calls.back(), "set qdlfile\\ []=d");
}

// A registration the registry refused (a call that failed, or a hive that
// could not be written) leaves no marker, so that the next start tries
// again; the window program says so in one line.
TEST_F(Registration, AFailedRegistrationIsTriedAgainAtTheNextStart)
{
    // Refuses by returning false and not by an exception. RegisterFileType still returns true when
    // every call answers false, as the recorder shows, so register_on_first_run has to notice the
    // refusal in another way.
    class Refusing : public RegistryBackend {
    public:
        bool createKey(RootKey, const std::string&) override { return true; }
        bool setStringValue(RootKey, const std::string& path, const std::string&, const std::string&) override
        {
            // The refused class belongs to the last of the three types, so the first two have gone
            // through by then.
            return path.rfind("qdnfile", 0) != 0; // one key the machine will not have written
        }
        bool deleteKey(RootKey, const std::string&) override { return true; }
    } refusing;
    EXPECT_FALSE(register_on_first_run(refusing, folder));
    EXPECT_FALSE(std::filesystem::exists(program_file(folder, "reg.qds")));

    // A hive whose folder is a file: its one write at the end fails.
    std::filesystem::create_directories(dir.file("blocked"));
    std::ofstream(dir.file("blocked/share")) << "a file where the folder would be";
    FileRegistry unwritable{dir.file("blocked/share/zarnu/HKEY_CLASSES_ROOT.reg")};
    EXPECT_FALSE(register_on_first_run(unwritable, folder));
    EXPECT_FALSE(std::filesystem::exists(program_file(folder, "reg.qds")));

    EXPECT_TRUE(register_on_first_run(reg, folder));
    EXPECT_EQ(dump(reg), expectedTable(folder));
    EXPECT_TRUE(std::filesystem::exists(program_file(folder, "reg.qds")));
}

TEST(ReplaceChar, ReplacesEveryOccurrence)
{
    EXPECT_EQ(file_types::ReplaceChar("Open With  Care ", ' ', '_'), "Open_With__Care_");
    EXPECT_EQ(file_types::ReplaceChar("Open", ' ', '_'), "Open");
    EXPECT_EQ(file_types::ReplaceChar("", ' ', '_'), "");
    // Searching again until no blank is left would never end here, since each replacement puts a
    // blank back.
    EXPECT_EQ(file_types::ReplaceChar("Open With", ' ', ' '), "Open With") << "finishes when nothing changes";
}

TEST(RegFile, FormatRoundTripsAndEscapes)
{
    FileRegistry::Hive hive;
    // The map's key is the lower-case form, and the name beside it keeps the case for the file.
    // Backslashes and quotes in names and data each get a backslash in front, and the default
    // value is written as "@".
    hive["k"] = {"K", {{"", "C:\\Program Files\\Zarnu\\Zarnu.exe \"%1\""}, {"Na\"me", "v"}}};
    const std::string text = FileRegistry::serialize(hive);
    EXPECT_EQ(text, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\K]\r\n"
                    "@=\"C:\\\\Program Files\\\\Zarnu\\\\Zarnu.exe \\\"%1\\\"\"\r\n\"Na\\\"me\"=\"v\"\r\n");
    FileRegistry::Hive back;
    ASSERT_TRUE(FileRegistry::parse(text, back));
    EXPECT_EQ(back.at("k").values, hive.at("k").values);
    EXPECT_FALSE(FileRegistry::parse("garbage", back));
    // The header is right but the root is another one, which the parser refuses.
    EXPECT_FALSE(FileRegistry::parse("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\x]\r\n", back));
}

TEST_F(Registration, UnreadableHiveIsSetAsideAndRegistrationWorksAgain)
{
    std::filesystem::create_directories(dir.file("share/zarnu"));
    std::ofstream(reg.file()) << "not a registry file";
    RegisterProgramFileTypes(reg, folder);
    EXPECT_EQ(dump(reg), expectedTable(folder));
    // A registration makes many calls, but only the first access meets the unreadable file, so
    // exactly one copy is set aside.
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("share/zarnu"))) {
        // What follows this prefix may differ from run to run, so only the beginning is compared.
        if (e.path().filename().string().rfind("HKEY_CLASSES_ROOT.reg.unreadable-", 0) != 0) continue;
        ++aside;
        std::ifstream in(e.path());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "not a registry file") << "kept, not deleted";
    }
    EXPECT_EQ(aside, 1);
}

TEST_F(Registration, AFolderWithControlCharactersKeepsTheHiveReadable)
{
    // This folder is never created, as its name is used only as data. Written as it stands, the
    // line break would split a quoted value over two lines of the file.
    const std::string odd = dir.file("line\nbreak\tand tab");
    RegisterProgramFileTypes(reg, odd);
    FileRegistry::Hive hive;
    ASSERT_TRUE(reg.load(hive)) << "the hive still parses";
    EXPECT_EQ(hive.at("qdlfile\\shell\\open\\command").values.at(""), "\"" + program_file(odd, "Zarnu.exe") + "\"");
    RegisterProgramFileTypes(reg, folder);
    EXPECT_EQ(dump(reg), expectedTable(folder)) << "a later registration from any folder works";
}

TEST(RegFile, ControlCharactersAreWrittenAsHex)
{
    FileRegistry::Hive hive;
    // The emoji lies beyond U+FFFF and takes two UTF-16 units. The line break in the same value
    // forces the hex form, so the round trip covers such pairs too.
    hive["k"] = {"K", {{"", "a\nb"}, {"u", "Jos\u00e9\r\n\U0001F600"}, {"plain", "C:\\x"}}};
    const std::string text = FileRegistry::serialize(hive);
    // UTF-16 with the low byte first: "a" is 61,00, the line feed 0a,00 and "b" 62,00, then 00,00
    // as the terminator.
    EXPECT_NE(text.find("@=hex(1):61,00,0a,00,62,00,00,00\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"plain\"=\"C:\\\\x\"\r\n"), std::string::npos) << "printable values stay quoted";
    FileRegistry::Hive back;
    ASSERT_TRUE(FileRegistry::parse(text, back));
    EXPECT_EQ(back.at("k").values, hive.at("k").values);
    EXPECT_FALSE(FileRegistry::parse("Windows Registry Editor Version 5.00\r\n[HKEY_CLASSES_ROOT\\k]\r\n@=hex(1):6\r\n", back));
}

#ifndef _WIN32
TEST_F(Registration, ConcurrentWritersLoseNothing)
{
    auto writer = [this](char tag) {
        // Each thread has its own object, so the file is all they share. Every change has to read,
        // alter and write the hive as one step, or one thread would save over another's keys. In
        // the end 3 times 20 keys must be there.
        FileRegistry mine{reg.file()};
        for (int i = 0; i < 20; ++i)
            mine.setStringValue(RootKey::ClassesRoot, std::string(1, tag) + std::to_string(i), "", "v");
    };
    std::thread a(writer, 'a'), b(writer, 'b'), c(writer, 'c');
    a.join();
    b.join();
    c.join();
    FileRegistry::Hive hive;
    ASSERT_TRUE(reg.load(hive));
    for (char tag : {'a', 'b', 'c'})
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(hive.count(std::string(1, tag) + std::to_string(i))) << tag << i;
}
#endif

#ifndef _WIN32
TEST(DefaultHive, FollowsXdgDataHome)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(default_hive_file(), "/data/home/zarnu/HKEY_CLASSES_ROOT.reg");
    // Without the variable the folder falls back to .local/share under HOME. It stays unset
    // afterwards if it was not set before.
    unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(default_hive_file(), std::string(home) + "/.local/share/zarnu/HKEY_CLASSES_ROOT.reg");
    }
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
#endif

} // namespace

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The first start writes the registration in one go: one save of the hive
// file, where every key and value used to rewrite it (41 renames and 82
// flushes for the 20 keys and values). The kernel's own watch counts the
// saves' temporaries, each of a name of its own (identical events in a row
// would be merged into one).
TEST_F(Registration, TheFirstStartWritesTheHiveOnce)
{
    const std::filesystem::path hiveFolder = std::filesystem::path(reg.file()).parent_path();
    // A watch can only be put on a folder that exists, and it has to be in place before the
    // registration starts.
    std::filesystem::create_directories(hiveFolder);
    // Non-blocking, so that the read loop below ends when no events are left and does not wait for
    // more.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, hiveFolder.c_str(), IN_CREATE), 0);
    register_on_first_run(reg, folder);
    int saves = 0;
    // The events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // Counts new files whose name starts with ".zt", so other files made in the folder do
            // not count. An event without a name has a len of 0.
            if (e->len && std::string(e->name).rfind(".zt", 0) == 0) ++saves;
            // Events vary in size: the name follows the fixed part, and len includes its padding,
            // so this lands on the next event.
            p += sizeof(inotify_event) + e->len;
        }
    close(watch);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(dump(reg), expectedTable(folder));
}

} // namespace
#endif
