// zarnu-book's commands, one file each.
#pragma once

#include "arguments.hpp"

namespace zarnu::cli {

extern const Command show_command;
extern const Command export_command;
extern const Command entry_command;
extern const Command import_command;
extern const Command sync_command;

} // namespace zarnu::cli
