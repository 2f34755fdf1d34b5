#pragma once
// What the windows take from the world outside them. The program passes the
// real things; tests pass recorders, scripted file dialogs and a temporary
// program folder.
#include <functional>
#include <string>
#include <utility>

#include "core/messages.hpp"
#include "platform/qt/common_dialog.hpp"
#include "shell/registry.hpp"

namespace zarnu {

struct Services {
    MessageBox& messages;
    FileDialogs& fileDialogs;
    RegistryBackend& registry;
    std::string programFolder;
    // Ends the program at once.
    std::function<void()> quit;
    // The system date as short text and time as long text.
    std::function<std::pair<std::string, std::string>()> now;
};

// The system's short date and long time, in the user's locale.
std::pair<std::string, std::string> system_date_time();

} // namespace zarnu
