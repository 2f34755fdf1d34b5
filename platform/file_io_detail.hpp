#pragma once
// What the file store's files share: the words of its errors, and what a
// save does its own way on each system (file_write_unix.cpp and
// file_write_win.cpp).
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"

namespace zarnu::file_io_detail {

inline constexpr const char* kNotAFile = "That is not a file but a device, a pipe or a socket, which cannot be "
                                         "opened as a phone book.";

// The folder separators of a path: Windows takes either slash; elsewhere a
// backslash is part of a name.
#ifdef _WIN32
inline constexpr const char* kSlashes = "\\/";
#else
inline constexpr const char* kSlashes = "/";
#endif

inline std::string describe(const std::string& what, const std::string& path, int err)
{
    return what + " \"" + path + "\": " + std::strerror(err);
}
#ifdef _WIN32
// The same for an error the system's own functions give (GetLastError).
std::string describe_windows(const std::string& what, const std::string& path, unsigned long error);
#endif

// Descriptors: -1 / non-zero with errno set, as the C library's.
int os_close(int fd);
int os_sync(int fd);
int os_unlink(const std::string& path);
long os_write(int fd, const char* data, std::size_t n);
int open_new(const std::string& name);        // created, never one that exists
int open_for_rewrite(const std::string& path); // an existing file, not through a link
bool os_rename(const std::string& from, const std::string& to);

// The file a save of `path` replaces, its links followed.
std::string resolve_links(const std::string& path);
void sync_folder(const std::filesystem::path& folder);
bool is_read_only(const std::string& path);
// A save's temporary left behind, removed unless a save still holds it.
void remove_if_stale_and_free(const std::filesystem::path& temporary);
// Marks a temporary as held by its save.
void mark_live(int fd);
// The new file takes the owner and mode of the one it replaces (POSIX).
void keep_owner_and_mode(int fd, const std::string& path, Readers readers);
// The written temporary becomes `path`; throws naming `requested`.
void put_in_place(int fd, const std::string& tmp, const std::string& path, const std::string& requested);
// The same only while `path` still holds `expect` (no expect: while there
// is no file there), as the system lets that be known at the rename: false,
// with the temporary gone and `path` as another program left it, when not.
bool put_in_place_if_unchanged(int fd, const std::string& tmp, const std::string& path,
                               const std::string& requested, const std::optional<std::string>& expect);
// `path` removed only while it still holds `expect`: false when not.
bool remove_if_unchanged(const std::string& path, const std::string& expect);
// A name beside `path` for its old text while it is replaced: one of its
// save temporaries' names, so that one a killed run left is removed by a
// later save.
std::string aside_name(const std::string& path);
// The room for `size` bytes taken, and the file cut to them: 0 or an errno.
int reserve(int fd, std::size_t size);
int cut_to(int fd, std::size_t size);
// Writes all of `data`, calling `fail` with the errno when it cannot.
void write_all(int fd, std::string_view data, WriteSink& sink, const std::function<void(int)>& fail);
// A device, a FIFO or a terminal is written into, as cp and tee do: it is
// never replaced by a plain file. False for a regular file or none.
bool write_into_special_file(const std::string& path, const std::string& requested, std::string_view data,
                             WriteSink& sink);

} // namespace zarnu::file_io_detail
