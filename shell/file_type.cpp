#include "shell/file_type.hpp"

#include <exception>

#include "platform/paths.hpp"

namespace zarnu {
namespace modFileType {

namespace {
constexpr RootKey kRoot = RootKey::ClassesRoot;
}

std::string ReplaceChar(const std::string& text, char find, char replacement)
{
    std::string out = text;
    for (std::size_t pos = out.find(find); pos != std::string::npos; pos = out.find(find, pos))
        out[pos] = replacement;
    return out;
}

bool RegisterFileType(RegistryBackend& reg, const std::string& extension, const std::string& description,
                      const std::string& iconPath, const std::string& verb, const std::string& command,
                      bool newFile, bool quickView)
{
    try {
        const std::string extKey = "." + extension;
        const std::string classKey = extension + "file";
        const std::string verbKey = ReplaceChar(verb, ' ', '_');

        RegistryAccess::CreateKey(reg, kRoot, extKey);
        RegistryAccess::CreateKey(reg, kRoot, classKey);
        RegistryAccess::CreateKey(reg, kRoot, classKey, "DefaultIcon");
        RegistryAccess::CreateKey(reg, kRoot, classKey, "Shell");
        RegistryAccess::CreateKey(reg, kRoot, classKey + "\\Shell", verbKey);
        RegistryAccess::CreateKey(reg, kRoot, classKey + "\\Shell\\" + verbKey, "command");

        RegistryAccess::SetStringValue(reg, kRoot, extKey, "", "", classKey);
        RegistryAccess::SetStringValue(reg, kRoot, classKey, "", "", description);
        RegistryAccess::SetStringValue(reg, kRoot, classKey, "DefaultIcon", "", iconPath);
        RegistryAccess::SetStringValue(reg, kRoot, classKey, "Shell", "", verbKey);
        RegistryAccess::SetStringValue(reg, kRoot, classKey + "\\Shell", verbKey, "", "&" + verb);
        RegistryAccess::SetStringValue(reg, kRoot, classKey + "\\Shell\\" + verbKey, "command", "", command);

        (void)SetShellNew(reg, extension, newFile);
        (void)SetQuickView(reg, extension, quickView);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SetShellNew(RegistryBackend& reg, const std::string& extension, bool flag)
{
    try {
        const std::string extKey = "." + extension;
        if (flag) {
            RegistryAccess::CreateKey(reg, kRoot, extKey, "ShellNew");
            RegistryAccess::SetStringValue(reg, kRoot, extKey, "ShellNew", "NullFile", "");
        } else {
            RegistryAccess::DeleteKey(reg, kRoot, extKey + "\\ShellNew");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SetQuickView(RegistryBackend& reg, const std::string& extension, bool flag)
{
    try {
        const std::string classKey = extension + "file";
        if (flag) {
            RegistryAccess::CreateKey(reg, kRoot, classKey, "QuickView");
            RegistryAccess::SetStringValue(reg, kRoot, classKey, "QuickView", "", "*");
        } else {
            RegistryAccess::DeleteKey(reg, kRoot, classKey + "\\QuickView");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace modFileType

void RegisterProgramFileTypes(RegistryBackend& reg, const std::string& programFolder)
{
    const std::string icon = program_file(programFolder, "Zarnu.ico");
    // Quoted: the folder may hold blanks, at which the shell would otherwise
    // split the command and could start another program.
    const std::string command = "\"" + program_file(programFolder, "Zarnu.exe") + "\"";
    (void)modFileType::RegisterFileType(reg, "qdl", "Phone Book", icon, "Open", command, true, false);
    (void)modFileType::RegisterFileType(reg, "qds", "Phone Book Dependancy File", icon, "Open", command, false, false);
    (void)modFileType::RegisterFileType(reg, "qdn", "Phone Book Entry", icon, "Open", command, true, false);
}

void FirstRunCheck(RichTextBox& scratch, RegistryBackend& reg, const std::string& programFolder)
{
    const std::string marker = program_file(programFolder, "reg.qds");
    try {
        scratch.LoadFile(marker);
        return;
    } catch (const StoreError&) {
    }
    RegisterProgramFileTypes(reg, programFolder);
    try {
        scratch.SaveFile(marker);
    } catch (const StoreError&) {
    }
}

} // namespace zarnu
