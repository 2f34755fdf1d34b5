// How zarnu-book ends: an exit code and a one-line message, thrown from
// wherever the tool finds it cannot go on.
#pragma once

#include <string>

namespace zarnu::cli {

// Distinct, so that a script can tell a missing password from a wrong one
// and a typing slip from a file that failed.
enum class Exit : int {
    Ok = 0,
    Failed = 1,        // a file that cannot be read or written, or what it holds
    Usage = 2,         // the command line itself is wrong
    WrongPassword = 3, // the password given is not the book's
    NoPassword = 4,    // the book has a password and none could be asked
    LeftOut = 5,       // a sync was made, but cards the book cannot take were left out
};

struct Failure {
    Exit code;
    std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Failure{Exit::Failed, std::move(message)}; }
[[noreturn]] inline void usage_error(std::string message) { throw Failure{Exit::Usage, std::move(message)}; }

} // namespace zarnu::cli
