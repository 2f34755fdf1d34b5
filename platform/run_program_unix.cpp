#include "platform/run_program.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace zarnu {

namespace {

using Clock = std::chrono::steady_clock;

// What a program asked to end (SIGTERM) may take before it is killed.
constexpr std::chrono::seconds kGrace{5};

timespec remaining(Clock::time_point until)
{
    const auto left = std::max(until - Clock::now(), Clock::duration::zero());
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(left);
    return {static_cast<time_t>(s.count()),
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - s).count())};
}

// The terminal this process has in the foreground, for the child's group
// to have while it runs; -1 without one.
int foreground_terminal()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::tcgetpgrp(fd) != ::getpgrp()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the terminal back to this process's group: from the background
// that takes SIGTTOU held off.
void take_terminal_back(int fd)
{
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
    ::tcsetpgrp(fd, ::getpgrp());
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(fd);
}

} // namespace

ProgramRun run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    ProgramRun run;
    if (argv.empty()) {
        run.problem = "no program named";
        return run;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child's end, and a signal that would end this process, are waited
    // for as signals held back: no handler, no race with the spawn. A signal
    // meant to end this process goes to the child's group first.
    sigset_t waited, before;
    sigemptyset(&waited);
    for (const int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&waited, s);
    ::pthread_sigmask(SIG_BLOCK, &waited, &before);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that whatever it starts ends with it; its
    // signal mask as this process had it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &before);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        run.problem = std::strerror(err);
        return run;
    }
    run.started = true;
    const int terminal = foreground_terminal();
    if (terminal >= 0) {
        ::tcsetpgrp(terminal, pid);
        ::kill(-pid, SIGCONT); // should it have touched the terminal first and been stopped
    }

    const bool limited = limit > std::chrono::milliseconds::zero();
    const Clock::time_point deadline = Clock::now() + limit;
    std::optional<Clock::time_point> killAt; // once asked to end
    int caught = 0;                          // a signal meant for this process, passed on
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            run.problem = std::strerror(errno);
            break;
        }
        const Clock::time_point until = killAt ? *killAt : deadline;
        if ((limited || killAt) && Clock::now() >= until) {
            if (!killAt) {
                run.timedOut = true;
                ::kill(-pid, SIGTERM);
                killAt = Clock::now() + kGrace;
            } else {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            continue;
        }
        const timespec left = remaining(until);
        const int sig = limited || killAt ? ::sigtimedwait(&waited, nullptr, &left) : ::sigwaitinfo(&waited, nullptr);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT) {
            // Passed on; a program that will not end of it is ended soon after.
            caught = sig;
            ::kill(-pid, sig);
            if (!killAt) killAt = Clock::now() + kGrace;
        }
    }
    if (run.timedOut) ::kill(-pid, SIGKILL); // what it left running of its own
    if (terminal >= 0) take_terminal_back(terminal);
    // Signals the wait consumed are gone; one meant for this process is
    // raised again once its mask is as it was.
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (caught) ::raise(caught);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
    return run;
}

} // namespace zarnu
