/*
 * Writes the keys that tie the program's file extensions to an icon and an open command, once per
 * installation. register_on_first_run looks for a marker file and, without one, has
 * RegisterProgramFileTypes register the extensions in one batch and then writes the marker. The
 * registry_access helpers drop the backend's results, so the calls go through a FailureWatch that
 * remembers a refusal; the routines' own results only tell whether an exception stopped them.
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

// Replaces each occurrence and leaves the length as it is: "Open With" with ' ' and '_' gives
// "Open_With".
std::string ReplaceChar(const std::string& text, char find, char replacement)
{
    std::string out = text;
    // Searching on after the replaced character, not from it, so that a
    // character replaced by itself cannot keep the loop on one spot.
    for (std::size_t pos = out.find(find); pos != std::string::npos; pos = out.find(find, pos + 1))
        out[pos] = replacement;
    return out;
}

// Two keys work together: for "qdl", the key ".qdl" names the class "qdlfile", which holds the
// description, icon and verb. True means no exception was thrown; a key the backend refused does
// not show here.
bool RegisterFileType(RegistryBackend& reg, const std::string& extension, const std::string& description,
                      const std::string& iconPath, const std::string& verb, const std::string& command,
                      bool newFile, bool quickView)
{
    try {
        const std::string extKey = "." + extension;
        const std::string classKey = extension + "file";
        // Only the key's name loses its blanks; the menu text below keeps them.
        const std::string verbKey = ReplaceChar(verb, ' ', '_');

        registry_access::CreateKey(reg, kRoot, extKey);
        registry_access::CreateKey(reg, kRoot, classKey);
        registry_access::CreateKey(reg, kRoot, classKey, "DefaultIcon");
        registry_access::CreateKey(reg, kRoot, classKey, "Shell");
        registry_access::CreateKey(reg, kRoot, classKey + "\\Shell", verbKey);
        registry_access::CreateKey(reg, kRoot, classKey + "\\Shell\\" + verbKey, "command");

        // An empty value name means the key's default value; with the empty subkey the path
        // becomes ".qdl\", whose closing backslash the backends strip.
        registry_access::SetStringValue(reg, kRoot, extKey, "", "", classKey);
        registry_access::SetStringValue(reg, kRoot, classKey, "", "", description);
        registry_access::SetStringValue(reg, kRoot, classKey, "DefaultIcon", "", iconPath);
        // The default value of Shell names the verb that a double click runs.
        registry_access::SetStringValue(reg, kRoot, classKey, "Shell", "", verbKey);
        // The "&" makes the verb's first letter its menu shortcut.
        registry_access::SetStringValue(reg, kRoot, classKey + "\\Shell", verbKey, "", "&" + verb);
        registry_access::SetStringValue(reg, kRoot, classKey + "\\Shell\\" + verbKey, "command", "", command);

        (void)SetShellNew(reg, extension, newFile);
        (void)SetQuickView(reg, extension, quickView);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Without the flag the key is deleted, so registering again with another choice takes back the
// earlier one. A key that was never there counts as deleted in both backends.
bool SetShellNew(RegistryBackend& reg, const std::string& extension, bool flag)
{
    try {
        const std::string extKey = "." + extension;
        if (flag) {
            registry_access::CreateKey(reg, kRoot, extKey, "ShellNew");
            // NullFile has Explorer's New menu create an empty file.
            registry_access::SetStringValue(reg, kRoot, extKey, "ShellNew", "NullFile", "");
        } else {
            registry_access::DeleteKey(reg, kRoot, extKey + "\\ShellNew");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Works on the class key, not on the extension key as SetShellNew does.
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

namespace {

// Passes every call on, and remembers whether any failed.
class FailureWatch : public RegistryBackend {
public:
    explicit FailureWatch(RegistryBackend& inner) : inner_(inner) {}
    bool createKey(RootKey root, const std::string& path) override { return note(inner_.createKey(root, path)); }
    bool setStringValue(RootKey root, const std::string& path, const std::string& name,
                        const std::string& data) override
    {
        return note(inner_.setStringValue(root, path, name, data));
    }
    bool deleteKey(RootKey root, const std::string& path) override { return note(inner_.deleteKey(root, path)); }
    void beginChanges() override { inner_.beginChanges(); }
    bool endChanges() override { return note(inner_.endChanges()); }
    bool failed() const { return failed_; }

private:
    bool note(bool ok)
    {
        // Once set it stays set: a later success must not hide an earlier refusal.
        failed_ = failed_ || !ok;
        return ok;
    }
    RegistryBackend& inner_;
    bool failed_ = false;
};

} // namespace

} // namespace file_types

bool RegisterProgramFileTypes(RegistryBackend& system, const std::string& programFolder)
{
    file_types::FailureWatch reg(system);
    const std::string icon = program_file(programFolder, "Zarnu.ico");
    // Quoted: the folder may hold blanks, at which the shell would otherwise
    // split the command and could start another program.
    const std::string command = "\"" + program_file(programFolder, "Zarnu.exe") + "\"";
    // In one go: a first start costs little more than a later one.
    RegistryChanges together(reg);
    // Each is tried, whatever the one before did.
    const bool qdl = file_types::RegisterFileType(reg, "qdl", "Phone Book", icon, "Open", command, true, false);
    const bool qds =
        file_types::RegisterFileType(reg, "qds", "Phone Book Dependancy File", icon, "Open", command, false, false);
    const bool qdn = file_types::RegisterFileType(reg, "qdn", "Phone Book Entry", icon, "Open", command, true, false);
    // Ended before the result is judged, since a file-backed registry writes a batch only at its
    // end and may fail just there.
    const bool written = together.end();
    return written && qdl && qds && qdn && !reg.failed();
}

bool register_on_first_run(RegistryBackend& reg, const std::string& programFolder, const std::string& supportFolder)
{
    RichTextBox scratch; // only the marker's presence matters, not its text
    scratch.SetText("");
    const std::string marker = program_file(supportFolder, "reg.qds");
    try {
        // A load without an exception is the whole test; the registry is then left alone.
        scratch.LoadFile(marker);
        return true;
    } catch (const StoreError&) {
    }
    // No marker for a registration that failed: the next start tries again.
    if (!RegisterProgramFileTypes(reg, programFolder)) return false;
    try {
        scratch.SaveOwnFile(marker);
    } catch (const StoreError&) {
    }
    return true;
}

} // namespace zarnu
