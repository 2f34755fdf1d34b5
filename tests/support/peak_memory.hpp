#pragma once
// A program run to its end, with its peak memory from the kernel's count
// (the most of it ever resident, as getrusage gives it for a child).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zarnu::test {

// A sanitizer's shadow memory and quarantine make peaks of their own: a
// memory bound holds in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct Peak {
    int code;
    long maxRssKiB;
};

// `program` with `args`, its output thrown away; `input` is its standard
// input (none: /dev/null), `errors` where its standard error goes.
inline Peak run_measured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "/dev/null", const std::string& errors = "/dev/null")
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen(input.c_str(), "r", stdin) || !freopen("/dev/null", "w", stdout) ||
            !freopen(errors.c_str(), "w", stderr))
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

} // namespace zarnu::test
