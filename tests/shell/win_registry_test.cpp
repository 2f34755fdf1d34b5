// The registration against the real registry functions (under wine in CI).
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "platform/paths.hpp"
#include "shell/file_type.hpp"
#include "shell/registry.hpp"

using namespace zarnu;

namespace {

// Converts in one call because the buffer is sized for the worst case: UTF-16 needs no more units
// than UTF-8 has bytes, and one more holds the terminator.
std::wstring wide(const std::string& utf8)
{
    std::wstring out(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    // With a length of -1 the count includes the terminator, so "qdl" gives 4 and is cut to 3; a
    // failed conversion gives 0 and an empty string.
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
}

std::string utf8(const std::wstring& text)
{
    // A UTF-16 unit takes at most three bytes in UTF-8, so four for each leaves room to spare.
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                                      nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
}

// The user's own classes, where the program registers; the machine's stay
// as they were.
std::wstring classes(const std::string& key) { return L"Software\\Classes\\" + wide(key); }

// Read back through the wide functions, as the shell reads them, and given
// as UTF-8 for comparison.
std::optional<std::string> value(const std::string& key, const std::string& name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, classes(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    wchar_t data[1024];
    DWORD size = sizeof data, type = 0;
    const std::wstring wname = wide(name);
    // A null name asks for the key's default value. The size goes in and comes back in bytes; text
    // that does not fit in the 1024 units fails here and reads as no value.
    const LONG rc = RegQueryValueExW(h, name.empty() ? nullptr : wname.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // The stored size counts the terminator: "Open" comes back as 10 bytes, 5 units, of which 4
    // are kept. A present but empty string thus gives "", distinct from nullopt, which the
    // NullFile checks depend on.
    const std::size_t chars = size / sizeof(wchar_t);
    return utf8(std::wstring(data, chars > 0 ? chars - 1 : 0));
}

bool exists(const std::string& key, HKEY root = HKEY_CURRENT_USER)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, classes(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// Every test calls this before it registers anything, so none depends on what an earlier one left
// behind.
void clean()
{
    // RegDeleteKeyW refuses a key that still has subkeys, so each path comes before its parent.
    // Results are ignored, since most keys are usually absent.
    for (const char* ext : {"qdl", "qds", "qdn"}) {
        const std::string c = std::string(ext) + "file";
        for (const std::string& k : {c + "\\Shell\\Open\\command", c + "\\Shell\\Open", c + "\\Shell",
                                     c + "\\DefaultIcon", c + "\\QuickView", c, "." + std::string(ext) + "\\ShellNew",
                                     "." + std::string(ext)})
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyW(root, classes(k).c_str());
    }
}

const std::string kFolder = "C:\\Program Files\\Zarnu";

void expectTable(const std::string& folder = kFolder)
{
    const std::string icon = folder + "\\Zarnu.ico";
    // The quotes belong to the stored value: the default folder has a space in it, which would
    // otherwise split the command.
    const std::string command = "\"" + folder + "\\Zarnu.exe\"";
    EXPECT_EQ(value(".qdl", ""), "qdlfile");
    EXPECT_EQ(value(".qds", ""), "qdsfile");
    EXPECT_EQ(value(".qdn", ""), "qdnfile");
    EXPECT_EQ(value(".qdl\\ShellNew", "NullFile"), "");
    EXPECT_EQ(value(".qdn\\ShellNew", "NullFile"), "");
    // Of the three extensions only this one must lack ShellNew.
    EXPECT_FALSE(exists(".qds\\ShellNew"));
    const std::map<std::string, std::string> descriptions{
        {"qdl", "Phone Book"}, {"qds", "Phone Book Dependancy File"}, {"qdn", "Phone Book Entry"}};
    for (const auto& [ext, description] : descriptions) {
        const std::string c = ext + "file";
        EXPECT_EQ(value(c, ""), description);
        EXPECT_EQ(value(c + "\\DefaultIcon", ""), icon);
        EXPECT_EQ(value(c + "\\Shell", ""), "Open");
        EXPECT_EQ(value(c + "\\Shell\\Open", ""), "&Open");
        EXPECT_EQ(value(c + "\\Shell\\Open\\command", ""), command);
        EXPECT_FALSE(exists(c + "\\QuickView"));
    }
}

TEST(WindowsRegistry, ThreeCallsWriteTheTable)
{
    clean();
    Advapi32Registry reg;
    EXPECT_TRUE(RegisterProgramFileTypes(reg, kFolder));
    expectTable();
    EXPECT_TRUE(RegisterProgramFileTypes(reg, kFolder));
    expectTable(); // running again changes nothing
    // For this user alone: nothing of the machine's classes.
    for (const char* key : {".qdl", "qdlfile", ".qds", "qdsfile", ".qdn", "qdnfile"})
        EXPECT_FALSE(exists(key, HKEY_LOCAL_MACHINE)) << key;
}

TEST(WindowsRegistry, AFolderWithNonAsciiCharactersIsRegisteredAsNamed)
{
    clean();
    Advapi32Registry reg;
    // The text mixes Latin, Cyrillic and CJK characters. The test does not create this folder;
    // only the registered text is compared.
    const std::string folder = "C:\\Users\\Jos\u00e9\\\u0416\u0443\u043a \u672c";
    RegisterProgramFileTypes(reg, folder);
    expectTable(folder);
    // Cleared again so that the command checked below can come only from register_on_first_run.
    clean();

    // The marker beside a program in such a folder is found the same way.
    wchar_t tmp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
    // GetTempPathW ends its result with a backslash; it is stripped so that the joined path has
    // just one.
    std::string base = utf8(tmp);
    while (!base.empty() && base.back() == '\\') base.pop_back();
    const std::string program = base + "\\zarnu-Jos\u00e9";
    CreateDirectoryW(wide(program).c_str(), nullptr);
    // A marker left by an interrupted run goes first, so that finding one afterwards proves this
    // call made it.
    DeleteFileW(wide(program + "\\reg.qds").c_str());
    register_on_first_run(reg, program);
    EXPECT_NE(GetFileAttributesW(wide(program + "\\reg.qds").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(value("qdlfile\\Shell\\Open\\command", ""), "\"" + program + "\\Zarnu.exe\"");
    // RemoveDirectoryW takes only an empty folder, so the marker is deleted before it.
    DeleteFileW(wide(program + "\\reg.qds").c_str());
    RemoveDirectoryW(wide(program).c_str());
    clean();
}

TEST(WindowsRegistry, ShellNewAndQuickViewDeletionsHold)
{
    clean();
    Advapi32Registry reg;
    registry_access::SetStringValue(reg, RootKey::ClassesRoot, ".qds", "ShellNew", "NullFile", "");
    registry_access::SetStringValue(reg, RootKey::ClassesRoot, "qdnfile", "QuickView", "", "*");
    // Shows that the write through ClassesRoot landed in the user's classes; without it the
    // absence checked later would prove nothing.
    ASSERT_TRUE(exists(".qds\\ShellNew"));
    RegisterProgramFileTypes(reg, kFolder);
    expectTable();
    // The registration above has already removed this key, so the call meets a missing one and
    // must still return true.
    EXPECT_TRUE(file_types::SetShellNew(reg, "qds", false)) << "a missing key is no error";
}

TEST(WindowsRegistry, FirstRunMarkerUsesBackslashes)
{
    // Uses the ANSI functions throughout, unlike the non-ASCII test above, as the folder name
    // added here is plain ASCII.
    char tmp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, tmp), 0u);
    std::string folder(tmp);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    folder += "\\zarnu-first-run";
    CreateDirectoryA(folder.c_str(), nullptr);
    DeleteFileA((folder + "\\reg.qds").c_str());
    clean();
    Advapi32Registry reg;
    register_on_first_run(reg, folder);
    EXPECT_NE(GetFileAttributesA((folder + "\\reg.qds").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(value("qdlfile\\Shell\\Open\\command", ""), "\"" + folder + "\\Zarnu.exe\"");
    DeleteFileA((folder + "\\reg.qds").c_str());
    RemoveDirectoryA(folder.c_str());
}

} // namespace
