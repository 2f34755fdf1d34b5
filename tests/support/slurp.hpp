#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zarnu::test {

// A file's bytes, whole; nothing for a file that cannot be read.
inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace zarnu::test
