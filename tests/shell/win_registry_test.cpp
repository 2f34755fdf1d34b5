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

std::optional<std::string> value(const std::string& key, const std::string& name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    char data[1024];
    DWORD size = sizeof data, type = 0;
    const LONG rc = RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(data, size > 0 ? size - 1 : 0);
}

bool exists(const std::string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

void clean()
{
    for (const char* ext : {"qdl", "qds", "qdn"}) {
        const std::string c = std::string(ext) + "file";
        for (const std::string& k : {c + "\\Shell\\Open\\command", c + "\\Shell\\Open", c + "\\Shell",
                                     c + "\\DefaultIcon", c + "\\QuickView", c, "." + std::string(ext) + "\\ShellNew",
                                     "." + std::string(ext)})
            RegDeleteKeyA(HKEY_CLASSES_ROOT, k.c_str());
    }
}

const std::string kFolder = "C:\\Program Files\\Zarnu";

void expectTable()
{
    const std::string icon = kFolder + "\\Zarnu.ico";
    const std::string command = "\"" + kFolder + "\\Zarnu.exe\"";
    EXPECT_EQ(value(".qdl", ""), "qdlfile");
    EXPECT_EQ(value(".qds", ""), "qdsfile");
    EXPECT_EQ(value(".qdn", ""), "qdnfile");
    EXPECT_EQ(value(".qdl\\ShellNew", "NullFile"), "");
    EXPECT_EQ(value(".qdn\\ShellNew", "NullFile"), "");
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
    RegisterProgramFileTypes(reg, kFolder);
    expectTable();
    RegisterProgramFileTypes(reg, kFolder);
    expectTable(); // running again changes nothing
}

TEST(WindowsRegistry, ShellNewAndQuickViewDeletionsHold)
{
    clean();
    Advapi32Registry reg;
    registry_access::SetStringValue(reg, RootKey::ClassesRoot, ".qds", "ShellNew", "NullFile", "");
    registry_access::SetStringValue(reg, RootKey::ClassesRoot, "qdnfile", "QuickView", "", "*");
    ASSERT_TRUE(exists(".qds\\ShellNew"));
    RegisterProgramFileTypes(reg, kFolder);
    expectTable();
    EXPECT_TRUE(file_types::SetShellNew(reg, "qds", false)) << "a missing key is no error";
}

TEST(WindowsRegistry, FirstRunMarkerUsesBackslashes)
{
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
