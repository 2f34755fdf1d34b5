// The tool's side of the system's text: its arguments as UTF-8, and its
// standard output and error as a console shows them. On Windows the
// arguments come from the wide command line, and text to a console goes
// through WriteConsoleW (a console reads bytes in its own code page, not
// UTF-8); files and pipes get the UTF-8 bytes as they are. Elsewhere both
// are as given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarnu::cli {

// The arguments after the tool's name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Standard output and error to a console as the console shows text.
void use_console_streams();

// On Windows, when standard input is a console: `prompt` on standard error
// and one line read with echo off (none when standard input is no console).
// Elsewhere none: the terminal's own prompt asks.
std::optional<std::string> read_console_password(const char* prompt);

} // namespace zarnu::cli
