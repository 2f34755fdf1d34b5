// What the commands say on standard error of each card, row or entry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zarnu::cli {

// The first lines of a summary, each once and kept short, then a count of
// the rest: a file of a million cards must not print a million lines, nor
// a 2,000-character note a 2,000-character line. `more`: lines not kept,
// beside those given.
void summarise(const std::string& file, const std::vector<std::string>& lines, std::size_t more = 0);

} // namespace zarnu::cli
