#pragma once
// What the windows take from the world outside them. The program passes the
// real things; tests pass recorders, scripted file dialogs and a temporary
// program folder.
#include <functional>
#include <string>

#include "core/messages.hpp"
#include "controls/common_dialog.hpp"
#include "controls/date_time.hpp"
#include "shell/registry.hpp"

namespace zarnu {

struct Services {
    MessageBox& messages;
    FileDialogs& fileDialogs;
    RegistryBackend& registry;
    std::string programFolder;
    // Ends the program at once.
    std::function<void()> quit;
    // The date and time a new book records; the system's when empty.
    Clock now;
    // Where the user-name history, the recent list and the first-run marker
    // live: the program folder when empty (see support_folder()).
    std::string supportFolder = {};
    // False when they can be kept nowhere: the program works without them.
    bool keepsSupportFiles = true;

    std::string supportFiles() const
    {
        if (!keepsSupportFiles) return {};
        return supportFolder.empty() ? programFolder : supportFolder;
    }
};

// Ends the program at once: the event loop returns without asking any
// window, so a window that refuses to close cannot keep the program alive.
void end_program();

} // namespace zarnu
