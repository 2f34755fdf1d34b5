#pragma once
// Registration of the program's file types with the shell.
#include <string>

#include "shell/registry.hpp"

namespace zarnu {
namespace file_types {

std::string ReplaceChar(const std::string& text, char find, char replacement);

// True when the routine ran to its end, False when a runtime error stopped it.
bool RegisterFileType(RegistryBackend& reg, const std::string& extension, const std::string& description,
                      const std::string& iconPath, const std::string& verb, const std::string& command,
                      bool newFile = false, bool quickView = false);
bool SetShellNew(RegistryBackend& reg, const std::string& extension, bool flag);
bool SetQuickView(RegistryBackend& reg, const std::string& extension, bool flag);

} // namespace file_types

// The three registrations of a first run, in their order; false when any
// of the registry's calls failed.
bool RegisterProgramFileTypes(RegistryBackend& reg, const std::string& programFolder);

// Registers the file types when the first-run marker (reg.qds in
// `supportFolder`) cannot be loaded, then writes the marker; false, with no
// marker written, when the registration failed, so that the next start
// tries again. The registered icon and command name the program folder. A
// marker that cannot be written only means the next start registers again.
bool register_on_first_run(RegistryBackend& reg, const std::string& programFolder, const std::string& supportFolder);
// The marker beside the program.
inline bool register_on_first_run(RegistryBackend& reg, const std::string& programFolder)
{
    return register_on_first_run(reg, programFolder, programFolder);
}

} // namespace zarnu
