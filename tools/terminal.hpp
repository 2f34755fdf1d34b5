// Passwords from standard input or from the terminal, never echoed.
#pragma once

#include <istream>
#include <optional>
#include <string>

namespace zarnu::cli {

// One line of at most 64 KiB, without its line end.
std::string read_line(std::istream& in);

// A password from one line of standard input: UTF-8 with or without its
// byte-order mark, UTF-16 after one, and on Windows the console's code page.
std::string password_line();
// From one line of standard input, or asked on the terminal with echo off;
// none when standard input is no terminal and was not offered.
std::optional<std::string> ask_password(bool from_stdin);

} // namespace zarnu::cli
