#pragma once
// Runs another program and waits for it: its arguments go to it as they are,
// each one argument (no shell reads them), and it writes to this process's
// own standard output and error.
#include <string>
#include <vector>

namespace zarnu {

struct ProgramRun {
    bool started = false; // false: it could not be run at all (`problem` says why)
    int exitCode = -1;    // its exit status; a signal that ended it counts as 128 + its number
    std::string problem;
};

// `argv[0]` is the program, found on PATH as a shell finds it.
ProgramRun run_program(const std::vector<std::string>& argv);

} // namespace zarnu
