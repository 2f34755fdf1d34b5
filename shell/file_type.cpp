/*
 * Registers file types under the classes root. An extension key names a class key, and the class
 * key holds the description, icon, verb and command. On a first run, told by a marker file that
 * does not load, register_on_first_run() has RegisterProgramFileTypes() write three types as one
 * batch and then saves the marker. The registry_access helpers drop the backend's results, so the
 * true or false returned here tells of exceptions, not of refused writes.
 */
#include "shell/file_type.hpp"

#include <exception>

#include "platform/paths.hpp"
#include "platform/rich_text_box.hpp"

namespace zarnu {
namespace file_types {

namespace {
constexpr RootKey kRoot = RootKey::ClassesRoot;
}

std::string ReplaceChar(const std::string& text, char find, char replacement)
{
    std::string out = text;
    // Searching on after the replaced character, not from it, so that a
    // character replaced by itself cannot keep the loop on one spot.
    for (std::size_t pos = out.find(find); pos != std::string::npos; pos = out.find(find, pos + 1))
        out[pos] = replacement;
    return out;
}

// For "qdl" and "Open" the default value of .qdl becomes "qdlfile", and the command lands in
// qdlfile\Shell\Open\command.
bool RegisterFileType(RegistryBackend& reg, const std::string& extension, const std::string& description,
                      const std::string& iconPath, const std::string& verb, const std::string& command,
                      bool newFile, bool quickView)
{
    try {
        const std::string extKey = "." + extension;
        const std::string classKey = extension + "file";
        // The key name gets underscores for blanks, while the menu text below keeps the verb as
        // given: "Open With" gives the key Open_With and the text "&Open With".
        const std::string verbKey = ReplaceChar(verb, ' ', '_');

        registry_access::CreateKey(reg, kRoot, extKey);
        registry_access::CreateKey(reg, kRoot, classKey);
        registry_access::CreateKey(reg, kRoot, classKey, "DefaultIcon");
        registry_access::CreateKey(reg, kRoot, classKey, "Shell");
        registry_access::CreateKey(reg, kRoot, classKey + "\\Shell", verbKey);
        registry_access::CreateKey(reg, kRoot, classKey + "\\Shell\\" + verbKey, "command");

        // An empty subkey means the key itself, and an empty value name its default value.
        registry_access::SetStringValue(reg, kRoot, extKey, "", "", classKey);
        registry_access::SetStringValue(reg, kRoot, classKey, "", "", description);
        registry_access::SetStringValue(reg, kRoot, classKey, "DefaultIcon", "", iconPath);
        // The default value of Shell names the verb that a double click runs.
        registry_access::SetStringValue(reg, kRoot, classKey, "Shell", "", verbKey);
        registry_access::SetStringValue(reg, kRoot, classKey + "\\Shell", verbKey, "", "&" + verb);
        registry_access::SetStringValue(reg, kRoot, classKey + "\\Shell\\" + verbKey, "command", "", command);

        (void)SetShellNew(reg, extension, newFile);
        (void)SetQuickView(reg, extension, quickView);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// An empty NullFile value makes the shell's New menu offer an empty file of this type. Without the
// flag the key is removed, so registering again can also withdraw the offer.
bool SetShellNew(RegistryBackend& reg, const std::string& extension, bool flag)
{
    try {
        const std::string extKey = "." + extension;
        if (flag) {
            registry_access::CreateKey(reg, kRoot, extKey, "ShellNew");
            registry_access::SetStringValue(reg, kRoot, extKey, "ShellNew", "NullFile", "");
        } else {
            registry_access::DeleteKey(reg, kRoot, extKey + "\\ShellNew");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Works on the class key, unlike ShellNew, which sits under the extension.
bool SetQuickView(RegistryBackend& reg, const std::string& extension, bool flag)
{
    try {
        const std::string classKey = extension + "file";
        if (flag) {
            registry_access::CreateKey(reg, kRoot, classKey, "QuickView");
            registry_access::SetStringValue(reg, kRoot, classKey, "QuickView", "", "*");
        } else {
            registry_access::DeleteKey(reg, kRoot, classKey + "\\QuickView");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace file_types

void RegisterProgramFileTypes(RegistryBackend& reg, const std::string& programFolder)
{
    const std::string icon = program_file(programFolder, "Zarnu.ico");
    // Quoted: the folder may hold blanks, at which the shell would otherwise
    // split the command and could start another program.
    const std::string command = "\"" + program_file(programFolder, "Zarnu.exe") + "\"";
    // In one go: a first start costs little more than a later one.
    const RegistryChanges together(reg);
    (void)file_types::RegisterFileType(reg, "qdl", "Phone Book", icon, "Open", command, true, false);
    (void)file_types::RegisterFileType(reg, "qds", "Phone Book Dependancy File", icon, "Open", command, false, false);
    (void)file_types::RegisterFileType(reg, "qdn", "Phone Book Entry", icon, "Open", command, true, false);
}

void register_on_first_run(RegistryBackend& reg, const std::string& programFolder, const std::string& supportFolder)
{
    RichTextBox scratch; // only the marker's presence matters, not its text
    scratch.SetText("");
    const std::string marker = program_file(supportFolder, "reg.qds");
    try {
        // A marker that loads means an earlier start has been through here.
        scratch.LoadFile(marker);
        return;
    } catch (const StoreError&) {
    }
    // Registration comes before the marker, so a start that is broken off between the two
    // registers again next time. Repeating it does no harm, as the same keys and values are
    // written.
    RegisterProgramFileTypes(reg, programFolder);
    try {
        scratch.SaveOwnFile(marker);
    } catch (const StoreError&) {
    }
}

} // namespace zarnu
