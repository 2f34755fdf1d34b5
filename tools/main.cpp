// zarnu-book: reads, exports and imports phone books from the command line,
// through the same core and file store as the program.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "arguments.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "contacts/import.hpp"
#include "platform/process.hpp"

namespace zarnu::cli {

std::span<const Command* const> commands()
{
    static constexpr const Command* kAll[] = {&show_command, &export_command, &entry_command, &import_command, &sync_command};
    return kAll;
}

std::string tool_help()
{
    std::string out = "Usage:\n";
    for (const Command* c : commands()) {
        std::string_view synopsis = c->synopsis;
        while (!synopsis.empty()) {
            const auto end = synopsis.find('\n');
            out += "  zarnu-book " + std::string(synopsis.substr(0, end)) + "\n";
            synopsis = end == std::string_view::npos ? std::string_view() : synopsis.substr(end + 1);
        }
    }
    out += "  zarnu-book help [COMMAND] | COMMAND --help | --help | --version\n"
           "\n"
           "Import reads vCard, jCard, CSV and LDIF. Import options: --format " +
           contacts::import_format_choices() +
           "\n"
           "(else told by the content), --encoding CHARSET (text that is not UTF-8 and\n"
           "names none; any of iconv's), --columns\n"
           "NAME,... (a CSV without a header row: what each column holds),\n"
           "--skip-unstorable or --replace-unstorable (values with characters a phone\n"
           "book cannot store: left out, or written in their nearest form), --split (as\n"
           "many books as the contacts need: NEW.qdl, NEW-2.qdl, ...; sync takes it\n"
           "too), --password-stdin, --force. With --into and with sync, --region CC says\n"
           "where numbers without a country code are from (else the user's locale says),\n"
           "so that +44 7700 900004 and 07700 900004 are one number. sync --vdirsyncer\n"
           "PAIR runs vdirsyncer's pair before and after the merge, and is remembered,\n"
           "as --split and the way with unstorable characters are; --vdirsyncer-timeout\n"
           "SECONDS limits each vdirsyncer run (180 s). A sync that would remove many\n"
           "cards or entries at once stops unless --allow-removals is given; one that\n"
           "leaves cards out exits 5 unless --allow-left-out is given (remembered).\n"
           "\n"
           "An option that takes a value takes it after a space or after \"=\"\n"
#ifdef _WIN32
           "(--format=csv). \"-\" is standard output for -o; after \"--\" every word is a\n"
           "file name.\n"
#else
           "(--format=csv). \"-\" is standard input where a file is read, and standard\n"
           "output for -o; after \"--\" every word is a file name.\n"
#endif
           "\n"
           "A book with a password is read only with it: --password-stdin reads it from one\n"
           "line of standard input; on a terminal the tool asks for it. Passwords are never\n"
           "taken as arguments. With import, --password-stdin sets the new book's password.\n"
           "An existing output file is replaced only with --force, and never the file read.\n"
           "\n"
           "Exit codes: 0 success, 1 a file that cannot be read or written (standard\n"
           "output and error too: \"write error: REASON\"), or one that does not hold what\n"
           "it should, 2 wrong usage, 3 wrong password, 4 a password needed and none\n"
           "given (no terminal, no --password-stdin), 5 a sync made that left cards out.\n"
           "A pipe whose reader has gone ends the tool at once and without a word,\n"
#ifdef _WIN32
           "with 141 (as SIGPIPE ends it elsewhere).\n"
#else
           "as it ends cat (SIGPIPE).\n"
#endif
           "\n"
           "\"zarnu-book help COMMAND\" tells what one command does and takes.\n";
    return out;
}

namespace {

Exit run(const std::vector<std::string>& words)
{
    const Parsed parsed = parse(words);
    switch (parsed.request) {
    case Request::Version: std::cout << "zarnu-book " << ZARNU_VERSION << "\n"; return Exit::Ok;
    case Request::Help: std::cout << (parsed.command ? command_help(*parsed.command) : tool_help()); return Exit::Ok;
    case Request::Run: break;
    }
    const Args& a = parsed.args;
    if (a.has("--password-stdin") && std::count(a.positional.begin(), a.positional.end(), std::string("-")) > 0)
        usage_error("standard input cannot hold both the file (\"-\") and the password (--password-stdin)");
    return parsed.command->run(a);
}

} // namespace

} // namespace zarnu::cli

int main(int argc, char** argv)
{
    using namespace zarnu::cli;
    std::setlocale(LC_ALL, ""); // the C library's messages (strerror) in the user's language
#ifdef _WIN32
    // The exports are byte-exact (CSV and vCard rows end in CR LF already).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // A core dump would hold the books in memory and the password typed:
    // none is written, and no other process may read this one's memory.
    zarnu::harden_process();
#ifdef __GLIBC__
    // Large pieces (a card's bytes, a status's text, the packed tables'
    // blocks) go back to the system when they are let go: glibc otherwise
    // raises this threshold as they are freed and keeps what a sync read
    // first as the room its plan then no longer uses (a sync of 100,000
    // cards peaked 12 MB higher).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    use_standard_streams();
    const std::vector<std::string> words = utf8_arguments(argc, argv);
    Exit code = Exit::Ok;
    try {
        code = run(words);
        flush_standard_output();
    } catch (const Failure& f) {
        std::cerr << "zarnu-book: " << f.message << "\n";
        if (f.code == Exit::Usage) {
            // One line, and where to read more: the command's own help when
            // the command is known.
            const Command* about = words.empty() ? nullptr : find_command(words.front());
            std::cerr << "Try \"zarnu-book " << (about ? std::string(about->name) + " " : std::string()) << "--help\".\n";
        }
        code = f.code;
    } catch (const std::exception& e) {
        std::cerr << "zarnu-book: " << e.what() << "\n";
        code = Exit::Failed;
    }
    // As coreutils do: what failed only at the close is said, and a message
    // that could not be written makes a run that did its work end with 1
    // (nothing can tell the user; the exit code still does).
    if (const auto problem = close_standard_output(); problem && code == Exit::Ok) {
        std::cerr << "zarnu-book: write error: " << *problem << "\n";
        code = Exit::Failed;
    }
    if (standard_error_failed() && code == Exit::Ok) code = Exit::Failed;
    return static_cast<int>(code);
}
