#pragma once
// What the file store's files share: the words of its errors.
#include <cstring>
#include <string>

namespace zarnu::file_io_detail {

inline constexpr const char* kNotAFile = "That is not a file but a device, a pipe or a socket, which cannot be "
                                         "opened as a phone book.";

inline std::string describe(const std::string& what, const std::string& path, int err)
{
    return what + " \"" + path + "\": " + std::strerror(err);
}

} // namespace zarnu::file_io_detail
