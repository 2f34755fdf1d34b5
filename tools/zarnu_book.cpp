// zarnu-book: reads, exports and imports phone books from the command line,
// through the same core and file store as the program.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

#include "core/book.hpp"
#include "core/field_file.hpp"
#include "core/utf8.hpp"
#include "dates/date_time.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "platform/rtf_text_store.hpp"
#include "contacts/export.hpp"
#include "contacts/import.hpp"

namespace {

using namespace zarnu;

constexpr int kOk = 0, kUsage = 1, kFileError = 2, kWrongPassword = 3;

const char* kUsageText =
    "Usage:\n"
    "  zarnu-book show BOOK.qdl [-o OUT] [--password-stdin] [--force]\n"
    "  zarnu-book export BOOK.qdl --format json|csv|vcard [-o OUT] [--password-stdin] [--force]\n"
    "  zarnu-book export BOOK.qdl --format vcard --vdir FOLDER   (one card a file)\n"
    "  zarnu-book entry ENTRY.qdn [--format json|csv|vcard]\n"
    "  zarnu-book import CONTACTS.csv|CONTACTS.vcf -o NEW.qdl --name NAME --user USER\n"
    "             [--password-stdin] [--force] [IMPORT OPTIONS]\n"
    "  zarnu-book import CONTACTS.csv|CONTACTS.vcf --into BOOK.qdl [--password-stdin] [IMPORT OPTIONS]\n"
    "  zarnu-book import --vdir FOLDER -o NEW.qdl|--into BOOK.qdl ...   (every *.vcf of a folder)\n"
    "  zarnu-book --help | --version\n"
    "\n"
    "Import options: --format csv|vcard (else told by the content), --encoding utf-8|windows-1252\n"
    "(CSV; else UTF-8 when valid), --columns NAME,... (a CSV without a header row: what each\n"
    "column holds), --skip-unstorable or --replace-unstorable (values with characters a\n"
    "phone book cannot store: left out, or written in their nearest form).\n"
    "An option that takes a value takes it after a space or after \"=\" (--format=csv).\n"
    "\n"
    "A book with a password is read only with it: --password-stdin reads it from one\n"
    "line of standard input; on a terminal the tool asks for it. Passwords are never\n"
    "taken as arguments. With import, --password-stdin sets the new book's password.\n"
    "An existing output file is replaced only with --force, and never the file read.\n"
    "\n"
    "Exit codes: 0 success, 1 wrong usage, 2 a file that cannot be read or written,\n"
    "3 wrong password.\n";

struct Failure {
    int code;
    std::string message;
};

struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool passwordStdin = false;
    bool force = false;
    bool skipUnstorable = false;
    bool replaceUnstorable = false;
};

Args parse(int argc, char** argv)
{
    Args a;
    if (argc < 2) throw Failure{kUsage, ""};
    a.command = argv[1];
    if (a.command == "--version") throw Failure{kOk, "version"};
    const auto takesValue = [](const std::string& o) {
        return o == "-o" || o == "--format" || o == "--name" || o == "--user" || o == "--into" || o == "--encoding" ||
               o == "--vdir" || o == "--columns";
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // --option=VALUE, as git and most tools take it.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos &&
                                           takesValue(arg.substr(0, eq))) {
            a.options[arg.substr(0, eq)] = arg.substr(eq + 1);
            continue;
        }
        if (arg == "--password-stdin") a.passwordStdin = true;
        else if (arg == "--force") a.force = true;
        else if (arg == "--help" || arg == "-h") throw Failure{kOk, "help"};
        else if (arg == "--skip-unstorable") a.skipUnstorable = true;
        else if (arg == "--replace-unstorable") a.replaceUnstorable = true;
        else if (arg == "--version") throw Failure{kOk, "version"};
        else if (takesValue(arg)) {
            if (i + 1 >= argc) throw Failure{kUsage, arg + " needs a value"};
            a.options[arg] = argv[++i];
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            throw Failure{kUsage, "passwords are not taken as arguments (they would show in the process list); "
                                  "use --password-stdin"};
        } else if (arg.size() > 1 && arg[0] == '-') { // "-" alone is standard input
            throw Failure{kUsage, "unknown option " + arg};
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// One line, of at most 64 KiB: a password longer than that is no password,
// and a line without end must not take the tool's memory.
std::string readLine(std::istream& in)
{
    constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
    std::string line;
    for (int c; (c = in.get()) != EOF && c != '\n';) {
        if (line.size() == kMaxLine) throw Failure{kFileError, "the line read is longer than 64 KiB"};
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

#ifndef _WIN32
// The terminal as it was before the prompt turned echo off, for every way
// out: the normal one, and the signals that end the tool meanwhile.
termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;

void restoreTerminal()
{
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        g_echoOff = 0;
    }
}

extern "C" void restoreAndDie(int sig)
{
    restoreTerminal(); // tcsetattr is async-signal-safe
    signal(sig, SIG_DFL);
    raise(sig);
}

termios g_quietTerminal{};
extern "C" void stopQuietly(int);

// Ctrl-Z at the prompt: the terminal goes back as it was, so that the shell
// has its echo while the tool is stopped; on `fg` echo goes off again and
// the prompt shows again, before another key is read.
extern "C" void stopQuietly(int)
{
    const int saved = errno;
    const bool quiet = g_echoOff;
    if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP); // stops here until continued
    struct sigaction again {};
    again.sa_handler = stopQuietly;
    again.sa_flags = SA_RESTART;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_quietTerminal);
        static const char prompt[] = "\nPassword: ";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, prompt, sizeof prompt - 1);
    }
    errno = saved;
}

// Echo off while the guard lives; Ctrl-C, the quit key, a hang-up or a kill on
// the way give the terminal back before the tool ends.
class QuietTerminal {
public:
    QuietTerminal()
    {
        tcgetattr(STDIN_FILENO, &g_savedTerminal);
        struct sigaction sa {};
        sa.sa_handler = restoreAndDie;
        sigemptyset(&sa.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old_[i]);
        struct sigaction stop {};
        stop.sa_handler = stopQuietly;
        stop.sa_flags = SA_RESTART; // the read of the password goes on after fg
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, &stop, &oldStop_);
        g_quietTerminal = g_savedTerminal;
        g_quietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_quietTerminal);
    }
    ~QuietTerminal()
    {
        restoreTerminal();
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
        sigaction(SIGTSTP, &oldStop_, nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    struct sigaction old_[std::size(kSignals)] {};
    struct sigaction oldStop_ {};
};
#endif

std::optional<std::string> askPassword(bool fromStdin)
{
    if (fromStdin) return readLine(std::cin);
#ifndef _WIN32
    if (isatty(STDIN_FILENO)) {
        std::string pw;
        {
            // Echo goes off before the prompt shows, so that nothing typed
            // at the prompt is ever echoed.
            const QuietTerminal quiet;
            std::cerr << "Password: " << std::flush;
            pw = readLine(std::cin);
        }
        std::cerr << "\n";
        return pw;
    }
#endif
    return std::nullopt;
}

// A stored text as the program reads it: through the text store, the same
// store every reader of a book uses, read once (a FIFO or standard input
// can be read only once).
class MemoryOnce : public TextStore {
public:
    explicit MemoryOnce(std::string text) : text_(std::move(text)) {}
    std::string load(const std::string&) override { return text_; }
    void save(const std::string&, const std::string&, Readers) override {}

private:
    std::string text_;
};

// "-" is standard input, as for cat and git: read where the system lets a
// path name it.
std::string inputPath(const std::string& given)
{
    if (given != "-") return given;
#ifdef _WIN32
    throw Failure{kUsage, "\"-\" (standard input) is not read on Windows; give a file"};
#else
    return "/dev/stdin";
#endif
}

std::string loadStored(const std::string& given)
{
    const std::string path = inputPath(given);
    RtfTextStore store;
    try {
        return store.load(path);
    } catch (const TextStoreError& e) {
        throw Failure{kFileError, path + ": " + e.what()};
    }
}

// Deciphers and splits a stored text as the program does.
std::vector<std::string> elementsOf(const std::string& stored, const std::string& path)
{
    MemoryOnce store(stored);
    FieldFile file = read_field_file(store, path, Cipher::Shift);
    switch (file.problem) {
    case ReadProblem::None: return std::move(file.fields);
    case ReadProblem::Unreadable: throw Failure{kFileError, path + ": " + file.reason};
    case ReadProblem::Empty: throw Failure{kFileError, path + ": the file holds no text"};
    case ReadProblem::Undecipherable:
        throw Failure{kFileError, path + ": the text cannot be deciphered (another cipher shift, or not a Zarnu file)"};
    case ReadProblem::Unsplittable: throw Failure{kFileError, path + ": the text is too long to be read"};
    }
    throw Failure{kFileError, path + ": cannot be read"};
}

std::vector<std::string> readElements(const std::string& path)
{
    return elementsOf(loadStored(path), path);
}

ParsedBook readBook(const std::string& path, bool passwordStdin)
{
    const std::string stored = loadStored(path);
    // The entries are deciphered only once the password is accepted, so
    // that no plain entry is in memory while the prompt waits.
    if (const auto header = peek_book_header(stored); header && !header->Password.empty()) {
        const auto typed = askPassword(passwordStdin);
        if (!typed) throw Failure{kWrongPassword, path + ": this phone book has a password; give it with --password-stdin"};
        if (*typed != header->Password) throw Failure{kWrongPassword, path + ": That Password is Incorrect"};
    }
    auto book = parse_book_elements(elementsOf(stored, path));
    if (!book) throw Failure{kFileError, path + ": the file does not hold a phone book"};
    return *book;
}

std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// An output file is replaced only with --force, and never when it is the
// file being read (through another name or a link, too). A device, a FIFO or
// a terminal is written into, as cp and tee do, and never replaced.
void checkOutput(const Args& a, const std::string& out, const std::string& input)
{
    std::error_code ec;
    if (std::filesystem::exists(fsPath(out), ec)) {
        if (std::filesystem::equivalent(fsPath(out), fsPath(input), ec))
            throw Failure{kFileError, out + ": that is the file being read; write the output elsewhere"};
        if (std::filesystem::is_regular_file(fsPath(out), ec) && !a.force)
            throw Failure{kFileError, out + ": the file exists; give --force to replace it"};
    }
}

void writeOutput(const Args& a, const std::string& data)
{
    const auto out = a.options.find("-o");
    if (out == a.options.end() || out->second == "-") { // "-": standard output
        std::cout << data << std::flush;
        return;
    }
    checkOutput(a, out->second, a.positional.at(0));
    try {
        write_file_atomically(out->second, data);
    } catch (const StoreError& e) {
        throw Failure{kFileError, e.what()};
    }
}

// One card a file, named by its UID: the folder layout (a "vdir") that
// khard and other address books read.
void writeVdir(const Args& a, const std::string& dir, const EntryTable& entries)
{
    std::error_code ec;
    std::filesystem::create_directories(fsPath(dir), ec);
    if (!std::filesystem::is_directory(fsPath(dir), ec)) throw Failure{kFileError, dir + ": cannot make the folder"};
    const auto cards = contacts::to_vcard_cards(entries);
    const auto uids = contacts::vcard_uids(entries);
    // Every card's file is checked before the first is written, so that a
    // refusal leaves the folder as it was.
    for (std::size_t i = 0; i < cards.size(); ++i) checkOutput(a, dir + "/" + uids[i] + ".vcf", a.positional.at(0));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string path = dir + "/" + uids[i] + ".vcf";
        try {
            write_file_atomically(path, cards[i]);
        } catch (const StoreError& e) {
            throw Failure{kFileError, e.what()};
        }
    }
    std::cerr << "Wrote " << cards.size() << " cards to " << dir << "\n";
}

std::string format(const Args& a, const char* fallback)
{
    const auto f = a.options.find("--format");
    std::string v = f == a.options.end() ? fallback : f->second;
    if (v != "json" && v != "csv" && v != "vcard") throw Failure{kUsage, "--format must be json, csv or vcard"};
    return v;
}

std::string show(const ParsedBook& b)
{
    std::string out = "Phone Book Name: " + b.header.BookName + "\nUser Name: " + b.header.UserName +
                      "\nDate Created: " + b.header.DateCreated + "\nTime Created: " + b.header.TimeCreated +
                      "\nEntries: " + std::to_string(b.entries.size()) + "\n";
    std::size_t width = 0;
    for (const char* l : kEntryFieldLabels) width = std::max(width, std::string(l).size());
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
        out += "\n" + std::to_string(i + 1) + ". " + b.entries[i].fields[0] + "\n";
        for (std::size_t k = 1; k < kEntryFields; ++k) {
            std::string label = kEntryFieldLabels[k];
            if (label.back() != ':') label += ':';
            out += "   " + label + std::string(width + 2 - label.size(), ' ') + b.entries[i].fields[k] + "\n";
        }
    }
    return out;
}

contacts::ImportOptions importOptions(const Args& a)
{
    contacts::ImportOptions o;
    if (const auto f = a.options.find("--format"); f != a.options.end()) {
        if (f->second == "csv") o.format = contacts::ImportOptions::Format::Csv;
        else if (f->second == "vcard") o.format = contacts::ImportOptions::Format::Vcard;
        else throw Failure{kUsage, "import --format must be csv or vcard"};
    }
    if (const auto e = a.options.find("--encoding"); e != a.options.end()) {
        std::string v = e->second;
        for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (v == "utf-8" || v == "utf8") o.encoding = contacts::ImportOptions::Encoding::Utf8;
        else if (v == "windows-1252" || v == "cp1252") o.encoding = contacts::ImportOptions::Encoding::Windows1252;
        else throw Failure{kUsage, "--encoding must be utf-8 or windows-1252"};
    }
    if (a.skipUnstorable && a.replaceUnstorable)
        throw Failure{kUsage, "give --skip-unstorable or --replace-unstorable, not both"};
    if (a.skipUnstorable) o.unstorable = contacts::ImportOptions::Unstorable::Skip;
    if (a.replaceUnstorable) o.unstorable = contacts::ImportOptions::Unstorable::Replace;
    if (const auto c = a.options.find("--columns"); c != a.options.end()) {
        if (o.format == contacts::ImportOptions::Format::Vcard) throw Failure{kUsage, "--columns is for CSV files"};
        o.format = contacts::ImportOptions::Format::Csv;
        const auto& known = contacts::csv_column_names();
        std::string names;
        for (const auto& n : known) {
            if (!names.empty()) names += ", ";
            names += n;
        }
        std::size_t from = 0;
        for (;;) {
            const auto comma = c->second.find(',', from);
            const std::string name = c->second.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                std::string message = "--columns: \"" + name + "\" is not a column name; the names are ";
                message += names;
                throw Failure{kUsage, message};
            }
            o.columns.push_back(name);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return o;
}

constexpr const char* kCutShort = "the file was cut short while it was read; nothing was written";

// Far more than the largest address book export a book could take.
constexpr std::size_t kMaxContactsFile = std::size_t{32} * 1024 * 1024;

// The contacts of one file, read where it lies; a regular file is never
// read past what the import takes from it.
contacts::Reading readContactsFile(const std::string& file, const contacts::ImportOptions& options)
{
    std::optional<FileBytes> bytes;
    try {
        bytes.emplace(inputPath(file), kMaxContactsFile);
    } catch (const StoreError& e) {
        throw Failure{kFileError, file + ": " + e.what()};
    }
    contacts::Reading reading;
    try {
        reading = contacts::read_contacts(bytes->view(), options);
    } catch (const contacts::ImportError& e) {
        if (bytes->cutShort()) throw Failure{kFileError, file + ": " + kCutShort};
        throw Failure{kFileError, file + ": " + e.what()};
    }
    if (bytes->cutShort()) throw Failure{kFileError, file + ": " + kCutShort};
    return reading;
}

// Every card file of a vdir folder (one card a file, as khard and
// vdirsyncer keep them), in the order of their names.
contacts::Reading readVdir(const std::string& folder, contacts::ImportOptions options)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::path(folder), ec)) throw Failure{kFileError, folder + ": not a folder"};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(folder), ec)) {
        std::string ext = entry.path().extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::error_code e2;
        if ((ext == ".vcf" || ext == ".vcard") && entry.is_regular_file(e2)) files.push_back(entry.path());
    }
    if (ec) throw Failure{kFileError, folder + ": " + ec.message()};
    std::sort(files.begin(), files.end());
    if (files.empty()) throw Failure{kFileError, folder + ": no card files (*.vcf) in the folder"};
    options.format = contacts::ImportOptions::Format::Vcard;
    contacts::Reading all;
    const std::size_t max = options.maxEntries;
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        if (all.contacts.size() == max)
            throw Failure{kFileError, folder + ": more contacts than one phone book can hold (at most " +
                                          std::to_string(max) + ")"};
        options.maxEntries = max - all.contacts.size();
        contacts::Reading one = readContactsFile(f.string(), options);
        for (auto& c : one.contacts) {
            c.where = name + (one.contacts.size() > 1 ? " " + c.where : std::string());
            all.contacts.push_back(std::move(c));
        }
        for (auto& n : one.notices) all.notices.push_back(name + ": " + std::move(n));
    }
    return all;
}

void writeBook(const std::string& path, const BookHeader& header, const EntryTable& entries, const std::string& in)
{
    RtfTextStore store;
    // A book with a password is its owner's alone.
    const WrittenFile written = write_field_file(store, path, book_text(header, entries), Cipher::Shift,
                                               header.Password.empty() ? Readers::Anyone : Readers::OwnerOnly);
    switch (written.problem) {
    case WriteProblem::None: return;
    case WriteProblem::TooLong:
        throw Failure{kFileError, in + ": too many contacts for one phone book (its text would pass 32,766 characters)"};
    case WriteProblem::Unwritable: throw Failure{kFileError, written.reason};
    case WriteProblem::NothingToWrite:
    case WriteProblem::Unencipherable: throw Failure{kFileError, in + ": cannot be enciphered"};
    }
}

// The first lines of a summary, then a count of the rest: a file of a
// million cards must not print a million lines.
void summarise(const std::string& file, const std::vector<std::string>& lines)
{
    constexpr std::size_t kShown = 50;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
        // A line of its own is kept short too.
        const std::string& line = lines[i];
        std::cerr << file << ": " << (line.size() > 500 ? line.substr(0, 500) + "..." : line) << "\n";
    }
    if (lines.size() > kShown) std::cerr << file << ": ... and " << lines.size() - kShown << " more lines like these\n";
}

int importBook(const Args& a)
{
    const bool into = a.options.count("--into") != 0;
    const bool vdir = a.options.count("--vdir") != 0;
    if (a.positional.size() != (vdir ? 0u : 1u) ||
        (!into && (!a.options.count("-o") || !a.options.count("--name") || !a.options.count("--user"))))
        throw Failure{kUsage, "import needs CONTACTS (or --vdir FOLDER) and either -o NEW.qdl, --name and --user, "
                              "or --into BOOK"};
    if (into && (a.options.count("-o") || a.options.count("--name") || a.options.count("--user")))
        throw Failure{kUsage, "--into keeps the book's own header and file: give no -o, --name or --user"};
    const std::string in = vdir ? a.options.at("--vdir") : a.positional[0];
    const std::string out = into ? a.options.at("--into") : a.options.at("-o");
    if (!into) checkOutput(a, out, in);
    contacts::ImportOptions options = importOptions(a);
    if (vdir && options.format == contacts::ImportOptions::Format::Csv)
        throw Failure{kUsage, "--vdir reads vCard files: give no --format csv or --columns"};
    on_mapped_file_cut_short("zarnu-book: the file being read was cut short while it was read; nothing was written\n",
                             kFileError);

    BookHeader header;
    EntryTable entries;
    // The book stays held from its reading to its writing: two imports into
    // it at once each add their contacts.
    std::optional<FileLock> held;
    if (into) {
        try {
            held.emplace(out);
        } catch (const StoreError& e) {
            throw Failure{kFileError, out + ": " + e.what()};
        }
        const ParsedBook book = readBook(out, a.passwordStdin);
        header = book.header;
        entries = book.entries;
    } else {
        const auto [date, time] = system_date_time(); // as the window program writes them
        header = {a.options.at("--name"), a.options.at("--user"), "", date, time};
        if (a.passwordStdin) header.Password = readLine(std::cin);
        const char* headerNames[] = {"--name", "--user", "the password", "the date", "the time"};
        const auto hf = header.fields();
        for (std::size_t k = 0; k < hf.size(); ++k)
            if (!is_storable_field(hf[k]))
                throw Failure{kFileError,
                              std::string(headerNames[k]) + " holds \"~\" or a character a phone book cannot store"};
    }
    // What the book already takes leaves the rest for the details (a
    // book's text, closed by its separator, stays under 32,767 characters;
    // a few are kept spare for the separators between the parts).
    constexpr std::size_t kMaxBookText = kMaxTextChars - 8;
    const std::size_t used = char_count(book_text(header, entries));
    options.room = used < kMaxBookText ? kMaxBookText - used : 0;

    const contacts::Reading reading = vdir ? readVdir(in, options) : readContactsFile(in, options);
    const contacts::ImportReport report = contacts::to_entries(reading, options);
    contacts::MergeReport merge;
    if (into) {
        merge = contacts::merge_into(entries, report.entries);
    } else {
        entries = report.entries;
        merge.added = entries.size();
    }

    summarise(in, report.notices);
    summarise(out, merge.notices);
    if (!report.unstorable.empty()) {
        summarise(in, report.unstorable);
        throw Failure{kFileError, in + ": " + std::to_string(report.unstorable.size()) +
                                      " value(s) hold characters a phone book cannot store (outside Windows-1252, "
                                      "\"~\", or \"\xC3\xBF\", whose code the book's cipher cannot shift); nothing was "
                                      "written. --skip-unstorable leaves them out, --replace-unstorable writes their "
                                      "nearest form"};
    }
    writeBook(out, header, entries, in);
    std::cerr << "Read " << report.contactsRead << " contacts; wrote " << merge.added << " entries to " << out;
    if (into) std::cerr << " (" << merge.merged << " merged, " << merge.duplicates << " already there)";
    std::cerr << "; moved " << report.valuesMoved << " values; skipped " << report.skipped << " cards.\n";
    return kOk;
}

int run(int argc, char** argv)
{
    const Args a = parse(argc, argv);
    const bool stdinRead = std::count(a.positional.begin(), a.positional.end(), std::string("-")) > 0;
    if (stdinRead && a.passwordStdin)
        throw Failure{kUsage, "standard input cannot hold both the file (\"-\") and the password (--password-stdin)"};
    if (a.command == "--help" || a.command == "-h" || a.command == "help") throw Failure{kOk, "help"};
    if (a.command == "show") {
        if (a.positional.size() != 1) throw Failure{kUsage, "show takes one book"};
        writeOutput(a, show(readBook(a.positional[0], a.passwordStdin)));
        return kOk;
    }
    if (a.command == "export") {
        if (a.positional.size() != 1) throw Failure{kUsage, "export takes one book"};
        if (!a.options.count("--format")) throw Failure{kUsage, "export needs --format"};
        const std::string f = format(a, "json");
        const ParsedBook b = readBook(a.positional[0], a.passwordStdin);
        if (const auto dir = a.options.find("--vdir"); dir != a.options.end()) {
            if (f != "vcard" || a.options.count("-o")) throw Failure{kUsage, "--vdir takes --format vcard and no -o"};
            writeVdir(a, dir->second, b.entries);
            return kOk;
        }
        writeOutput(a, f == "json" ? contacts::to_json(b.header, b.entries)
                       : f == "csv" ? contacts::to_csv(b.entries)
                                    : contacts::to_vcard(b.entries));
        return kOk;
    }
    if (a.command == "entry") {
        if (a.positional.size() != 1) throw Failure{kUsage, "entry takes one entry file"};
        const std::string f = format(a, "json");
        // Read as Open Entry reads it.
        const std::vector<std::string> fields = readElements(a.positional[0]);
        if (!is_entry_element_count(fields.size()))
            throw Failure{kFileError, a.positional[0] + ": the file does not hold an entry"};
        Entry e;
        for (std::size_t k = 0; k < fields.size(); ++k) e.fields[k] = fields[k];
        writeOutput(a, f == "json" ? contacts::entry_to_json(fields)
                       : f == "csv" ? contacts::to_csv({e})
                                    : contacts::to_vcard({e}));
        return kOk;
    }
    if (a.command == "import") return importBook(a);
    throw Failure{kUsage, "unknown command " + a.command};
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, ""); // the C library's messages (strerror) in the user's language
#ifdef _WIN32
    // The exports are byte-exact (CSV and vCard rows end in CR LF already).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // A core dump would hold the books in memory and the password typed:
    // none is written, and no other process may read this one's memory.
    harden_process();
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        if (f.code == kOk) {
            if (f.message == "version") std::cout << "zarnu-book " << ZARNU_VERSION << "\n";
            else std::cout << kUsageText;
            return kOk;
        }
        if (!f.message.empty()) std::cerr << "zarnu-book: " << f.message << "\n";
        if (f.code == kUsage) std::cerr << kUsageText;
        return f.code;
    } catch (const std::exception& e) {
        std::cerr << "zarnu-book: " << e.what() << "\n";
        return kFileError;
    }
}
