/*
 * Prints a file's messages to standard error, dropping repeats, cutting long lines and ending with
 * a count of those not shown.
 */
#include "summary.hpp"

#include <iostream>
#include <unordered_set>

#include "core/utf8.hpp"

namespace zarnu::cli {

namespace {

constexpr std::size_t kShown = 50;
constexpr std::size_t kLineChars = 300;

// A line cut to its first characters, never inside one.
std::string shortened(const std::string& line)
{
    if (char_count(line) <= kLineChars) return line;
    std::string out;
    std::size_t n = 0;
    for (const char32_t c : to_u32(line)) {
        if (++n > kLineChars) break;
        append_utf8(out, c);
    }
    // The dots come on top of the limit: a cut line has 303 characters.
    return out + "...";
}

} // namespace

void summarise(const std::string& file, const std::vector<std::string>& lines, std::size_t more)
{
    std::unordered_set<std::string> said;
    std::size_t shown = 0, left = more;
    for (const std::string& line : lines) {
        // Compared uncut and before the limit, so a repeat never adds to `left`.
        if (!said.insert(line).second) continue; // the same word twice is said once
        if (shown == kShown) {
            // With 60 distinct lines and `more` 5, 50 are printed and `left` ends at 15.
            ++left;
            continue;
        }
        std::cerr << file << ": " << shortened(line) << "\n";
        ++shown;
    }
    if (left > 0) std::cerr << file << ": ... and " << left << " more lines like these\n";
}

} // namespace zarnu::cli
