#pragma once
// What a process that holds phone books does first: books and passwords in
// its memory must not reach a core file, nor the user's other processes.

namespace zarnu {

// On Linux: no core file, and the process is not dumpable, so that
// /proc/PID/mem and ptrace are closed to the user's other processes (and
// its /proc files belong to root). On Windows: no error-report dialog or
// dump of a crash, and the process object denies reading its memory to
// everyone but the system. Call it first thing in main.
void harden_process();

} // namespace zarnu
