// Another program at work on a card, for the test of a sync's change that
// lands while it writes: it reads the card, adds a line of its own and
// writes it back, over and over, until a stop file appears:
//   card_rival CARD rename|inplace STOP COUNT [PAUSE_MICROSECONDS]
// "rename" writes a new file beside the card and renames it over, as
// vdirsyncer and most editors do; "inplace" rewrites the card's own file.
// Each version it made is the one before with "X-RIVAL:<n>" added; COUNT
// receives how many it made, so that the test knows every line that must
// still be there. A read or write the system refuses for the moment (the
// card gone or, on Windows, held) is tried again; it is no version.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

bool read_card(const fs::path& card, std::string& text)
{
    std::ifstream in(card, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool write_by_rename(const fs::path& card, const std::string& text)
{
    const fs::path tmp = card.parent_path() / "rival.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) return false;
    }
#ifdef _WIN32
    return MoveFileExW(tmp.c_str(), card.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return ::rename(tmp.c_str(), card.c_str()) == 0;
#endif
}

bool write_in_place(const fs::path& card, const std::string& text)
{
#ifdef _WIN32
    const HANDLE h = CreateFileW(card.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
#else
    const int fd = ::open(card.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    ::close(fd);
    return ok;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: card_rival CARD rename|inplace STOP COUNT [PAUSE_MICROSECONDS]\n");
        return 2;
    }
    const fs::path card = fs::u8path(argv[1]), stop = fs::u8path(argv[3]), count = fs::u8path(argv[4]);
    const bool inPlace = std::string(argv[2]) == "inplace";
    const long pause = argc > 5 ? std::stol(argv[5]) : 0;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> micros(0, pause);
    long made = 0;
    std::string text;
    for (std::error_code ec; !fs::exists(stop, ec);) {
        if (!read_card(card, text)) continue;
        text += "X-RIVAL:" + std::to_string(made) + "\r\n";
        if (!(inPlace ? write_in_place(card, text) : write_by_rename(card, text))) continue;
        ++made;
        // A busy wait: a sleep would be far coarser than the moments tried.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros(random));
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    std::ofstream(count) << made;
    return 0;
}
