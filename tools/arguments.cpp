#include "arguments.hpp"

#include <algorithm>

namespace zarnu::cli {

// Exactly one positional word passes; none and several get different endings to the message. The
// reference points into positional, so it lasts no longer than this Args and goes stale if the
// vector changes.
const std::string& Args::file(std::string_view what) const
{
    if (positional.size() != 1)
        usage_error(std::string(command->name) + " takes one " + std::string(what) +
                    (positional.empty() ? ", and none was given" : ", and " + std::to_string(positional.size()) +
                                                                       " were given"));
    return positional.front();
}

const Command* find_command(std::string_view name)
{
    const auto all = commands();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Command* c) { return c->name == name; });
    return it == all.end() ? nullptr : *it;
}

namespace {

// The pointer leads into the array behind command.options, not to a copy, so it is good as long as
// that array is. Null means the command has no such option.
const OptionHelp* find_option(const Command& command, std::string_view name)
{
    const auto it =
        std::find_if(command.options.begin(), command.options.end(), [&](const OptionHelp& o) { return o.name == name; });
    return it == command.options.end() ? nullptr : &*it;
}

bool any_command_takes(std::string_view name)
{
    return std::any_of(commands().begin(), commands().end(),
                       [&](const Command* c) { return find_option(*c, name) != nullptr; });
}

// One option of a command: flag or valued, spaced or joined by "=".
void take_option(Args& args, std::span<const std::string> words, std::size_t& i)
{
    const std::string& word = words[i];
    const auto eq = word.find('=');
    // Only words with two dashes are cut at "=": --format=csv gives the name --format, while -o=x
    // stays whole and is looked up as -o=x.
    const bool joined = word.rfind("--", 0) == 0 && eq != std::string::npos;
    const std::string name = joined ? word.substr(0, eq) : word;
    // Tested after the cut and before the lookup, so --password=x gets this message too.
    if (name == "--password")
        usage_error("passwords are not taken as arguments (they would show in the process list); "
                    "use --password-stdin");
    const Command& command = *args.command;
    const OptionHelp* option = find_option(command, name);
    if (!option) {
        // An option that belongs to another command is told apart from one that no command knows.
        if (any_command_takes(name)) usage_error(std::string(command.name) + " takes no " + name);
        usage_error("unknown option " + name);
    }
    if (option->value.empty()) {
        if (joined) usage_error(name + " takes no value");
        args.flags.insert(name);
        return;
    }
    if (joined) {
        // "--name=" with nothing behind it stores an empty value. A repeated option overwrites the
        // earlier value.
        args.values[name] = word.substr(eq + 1);
        return;
    }
    if (i + 1 >= words.size()) usage_error(name + " needs a value (" + std::string(option->value) + ")");
    // Moves the caller's index onto the value, so that the loop in parse goes on behind it. The
    // next word is taken whatever it looks like, even with a leading dash.
    args.values[name] = words[++i];
}

} // namespace

Parsed parse(std::span<const std::string> words)
{
    Parsed parsed;
    if (words.empty()) usage_error("no command given");
    const std::string& first = words.front();
    if (first == "--version") {
        if (words.size() > 1) usage_error("--version takes nothing more (" + words[1] + ")");
        parsed.request = Request::Version;
        return parsed;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        parsed.request = Request::Help;
        if (first == "help" && words.size() > 1) {
            parsed.command = find_command(words[1]);
            if (!parsed.command) usage_error("no command named " + words[1]);
            if (words.size() > 2) usage_error("help takes one command");
        }
        return parsed;
    }
    if (first.rfind('-', 0) == 0) usage_error("give a command before the options (" + first + ")");
    parsed.command = find_command(first);
    if (!parsed.command) usage_error("unknown command " + first);
    parsed.args.command = parsed.command;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            parsed.args.positional.push_back(word); // "-" alone is standard input
        } else if (word == "--") {
            optionsEnded = true; // what follows are file names, even ones starting with "-"
        } else if (word == "--help" || word == "-h") {
            parsed.request = Request::Help;
        } else {
            take_option(parsed.args, words, i);
        }
    }
    return parsed;
}

std::string command_help(const Command& command)
{
    std::string out;
    std::string_view synopsis = command.synopsis;
    for (bool first = true; !synopsis.empty(); first = false) {
        const auto end = synopsis.find('\n');
        out += std::string(first ? "Usage: " : "       ") + "zarnu-book " + std::string(synopsis.substr(0, end)) + "\n";
        synopsis = end == std::string_view::npos ? std::string_view() : synopsis.substr(end + 1);
    }
    out += "\n" + std::string(command.about) + "\n\nOptions:\n";
    // The left column fits the longest name with its value, and at least the 6 characters of
    // --help. For example, -o with OUT takes 2 + 1 + 3 = 6.
    std::size_t width = std::string_view("--help").size();
    for (const OptionHelp& o : command.options)
        width = std::max(width, o.name.size() + (o.value.empty() ? 0 : o.value.size() + 1));
    // Each option's help wrapped to 79 columns, under its own column.
    const auto line = [&](std::string left, std::string_view help) {
        left.resize(width + 2, ' ');
        std::string text = "  " + left;
        const std::size_t indent = text.size();
        std::size_t column = indent;
        while (!help.empty()) {
            const auto space = help.find(' ');
            const std::string_view word = help.substr(0, space);
            // The 1 is the space before the word: at column 70 a word of 8 ends at 79 and stays,
            // one of 9 would reach 80 and moves down. The first word of a line is written whole
            // however long it is, so the loop always gets on.
            if (column > indent && column + 1 + word.size() > 79) {
                text += "\n" + std::string(indent, ' ');
                column = indent;
            } else if (column > indent) {
                text += ' ';
                ++column;
            }
            text += word;
            column += word.size();
            help = space == std::string_view::npos ? std::string_view() : help.substr(space + 1);
        }
        out += text + "\n";
    };
    for (const OptionHelp& o : command.options)
        line(std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value)), o.help);
    line("--help", "print this help");
    return out;
}

} // namespace zarnu::cli
