// zarnu-book's command line: which command, its files, its options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace zarnu::cli {

struct Args;

struct OptionHelp {
    std::string_view name;  // "-o", "--format"
    std::string_view value; // what it takes ("OUT"), empty for a flag
    std::string_view help;
};

struct Command {
    std::string_view name;
    std::string_view synopsis; // one line a form, each without the tool's name
    std::string_view about;
    std::span<const OptionHelp> options;
    Exit (*run)(const Args&);
};

struct Args {
    const Command* command = nullptr;
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;

    [[nodiscard]] bool has(std::string_view option) const { return values.count(option) || flags.count(option); }
    [[nodiscard]] std::optional<std::string> value(std::string_view option) const
    {
        const auto v = values.find(option);
        return v == values.end() ? std::nullopt : std::optional<std::string>(v->second);
    }
    // The one file given, or a usage error naming what the command takes.
    [[nodiscard]] const std::string& file(std::string_view what) const;
};

enum class Request { Run, Help, Version };

struct Parsed {
    Request request = Request::Run;
    const Command* command = nullptr; // for Help: the command asked about, or none for the whole tool
    Args args;
};

// words: the arguments after the tool's name. A usage error throws Failure
// with Exit::Usage.
Parsed parse(std::span<const std::string> words);

// Every command, in the order the help lists them.
std::span<const Command* const> commands();
const Command* find_command(std::string_view name);
std::string command_help(const Command& command);
std::string tool_help();

} // namespace zarnu::cli
