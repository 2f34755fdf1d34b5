// The tool's side of the system's text: its arguments as UTF-8, and its
// standard output and error, every write checked. On Windows the arguments
// come from the wide command line, and text to a console goes through
// WriteConsoleW (a console reads bytes in its own code page, not UTF-8);
// files and pipes get the UTF-8 bytes as they are. Elsewhere both are as
// given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarnu::cli {

// The arguments after the tool's name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// std::cout and std::cerr through buffers of the tool's own for the whole
// run, which write to the system's standard output and error and keep the
// first failure's reason. A descriptor 0, 1 or 2 the tool was started
// without is held by the null device, so that no file the tool opens takes
// its place (and no message lands in a book); writes to such a standard
// output or error fail as they would to a closed one. Call it first in
// main, before anything is written.
void use_standard_streams();

// Writes out what std::cout holds. A write that fails throws Failure
// "write error: REASON" (a full disk, a descriptor closed); a reader that
// has gone ends the tool as SIGPIPE's default does: on Windows, which has
// no such signal, it exits with 141 (128 + SIGPIPE, as a shell reports the
// signal), without a word. Where SIGPIPE is ignored (inherited so), the
// closed pipe is a write error like any other ("Broken pipe").
void flush_standard_output();

// At the end of the run: standard output written out and closed, and the
// reason it failed, if it did; then whether any message to standard error
// was lost. Nothing is written to either after it.
std::optional<std::string> close_standard_output();
bool standard_error_failed();

// On Windows, when standard input is a console: `prompt` on standard error
// and one line read with echo off (none when standard input is no console).
// Elsewhere none: the terminal's own prompt asks.
std::optional<std::string> read_console_password(const char* prompt);

} // namespace zarnu::cli
