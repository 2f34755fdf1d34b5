#pragma once
// Runs another program and waits for it: its arguments go to it as they are,
// each one argument (no shell reads them), and it writes to this process's
// own standard output and error.
#include <chrono>
#include <string>
#include <vector>

namespace zarnu {

struct ProgramRun {
    bool started = false; // false: it could not be run at all (`problem` says why)
    int exitCode = -1;    // its exit status; a signal that ended it counts as 128 + its number
    std::string problem;
    bool timedOut = false; // it passed its time and was ended, with what it started
};

// `argv[0]` is the program, found on PATH as a shell finds it. With a
// `limit`, a program still running when it passes is ended, and every
// process it started with it (its process group, or on Windows its job):
// asked to end first, then a few seconds later ended outright. On a
// terminal the program has the terminal while it runs, as a shell's job
// has: it may ask for a password, and Ctrl-C reaches it.
ProgramRun run_program(const std::vector<std::string>& argv,
                       std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

} // namespace zarnu
