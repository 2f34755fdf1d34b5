// Another program run with a time limit, on every platform: this test
// binary runs itself as the program, told by its environment what to be.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/run_program.hpp"

using namespace zarnu;

namespace {

void set_env(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
#endif
}

// The child of the time-limit tests is this program started again with one
// of these set: it never ends, or ends with a code, before any test runs.
[[maybe_unused]] const bool kChild = [] {
    if (const char* code = std::getenv("ZARNU_CHILD_EXIT")) std::exit(std::atoi(code));
    if (std::getenv("ZARNU_CHILD_FOREVER"))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    return false;
}();

ProgramRun run_self(const char* name, const char* value, std::chrono::milliseconds limit)
{
    set_env(name, value);
    const ProgramRun run = run_program(
        {::testing::internal::GetArgvs().front(), "--gtest_list_tests"}, limit);
    set_env(name, nullptr);
    return run;
}

TEST(RunProgram, AProgramPastItsTimeIsEndedAndSaysSo)
{
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = run_self("ZARNU_CHILD_FOREVER", "1", std::chrono::milliseconds(500));
    EXPECT_TRUE(run.started) << run.problem;
    EXPECT_TRUE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    // Its own limit and a few seconds' grace, on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(RunProgram, AProgramWithinItsTimeGivesItsExitCode)
{
    const ProgramRun run = run_self("ZARNU_CHILD_EXIT", "3", std::chrono::seconds(120));
    EXPECT_TRUE(run.started) << run.problem;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3);
    const ProgramRun unlimited = run_self("ZARNU_CHILD_EXIT", "0", std::chrono::milliseconds::zero());
    EXPECT_EQ(unlimited.exitCode, 0);
    EXPECT_FALSE(run_program({"zarnu-no-such-program"}).started);
}

} // namespace
