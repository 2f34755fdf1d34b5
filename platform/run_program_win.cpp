#include "platform/run_program.hpp"

#include <windows.h>

#include "platform/wide.hpp"

namespace zarnu {

namespace {

// One argument as the C runtime's command-line parser reads it back:
// quoted, its quotes escaped, and the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == arg.size()) {
            out.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') out.append(slashes * 2 + 1, L'\\');
        else out.append(slashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

} // namespace

ProgramRun run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    ProgramRun run;
    if (argv.empty()) {
        run.problem = "no program named";
        return run;
    }
    std::wstring line;
    for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + quoted(wide_of(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A job of its own, so that whatever it starts ends with it; made
    // suspended, so that it starts nothing before it is in the job.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    // No application name: the system finds the program on PATH, with .exe.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        run.problem = windows_error_text(GetLastError());
        if (job) CloseHandle(job);
        return run;
    }
    run.started = true;
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        // Already in a job that allows none of its own: the program alone
        // is ended at its time.
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(process.hThread);
    const DWORD wait = limit > std::chrono::milliseconds::zero() ? static_cast<DWORD>(limit.count()) : INFINITE;
    if (WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
        run.timedOut = true;
        // A console program has no gentler ending from outside its console.
        if (job) TerminateJobObject(job, 1);
        else TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (job) CloseHandle(job);
    return run;
}

} // namespace zarnu
