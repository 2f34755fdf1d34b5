#pragma once
// Reading whole files and replacing them atomically.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/text_store.hpp"

namespace zarnu {

class StoreError : public TextStoreError {
public:
    using TextStoreError::TextStoreError;
};

// Where the bytes of a save go. Tests put a failing sink in its place to
// prove that a save broken off midway leaves the old file as it was.
class WriteSink {
public:
    virtual ~WriteSink() = default;
    // Writes up to n bytes to the open file; returns how many were written,
    // or -1 with errno set.
    virtual long write(int fd, const char* data, std::size_t n);
    // Creates and opens a new file from `tmpl` (its last six characters are
    // XXXXXX, replaced by the name chosen); returns the descriptor, or -1
    // with errno set. Tests fail it as a folder the user cannot write would.
    virtual int createTemporary(std::string& tmpl);
};

WriteSink& default_write_sink();

// Reads at most max_bytes; a larger file is an error, not a truncation.
std::string read_file(const std::string& path, std::size_t max_bytes);

// Replaces the file at `path` with `data`:
// - through a symbolic link, the file it points to (resolved now) is
//   replaced and the link stays;
// - an existing file that cannot be written (read-only) is refused and kept
//   byte-identical;
// - normally a temporary file in the same folder is written, flushed, renamed
//   over the target and the folder flushed, so that a failure or a power cut
//   leaves either the old or the new file;
// - when no temporary file can be made there (a folder the user cannot
//   write) but the file itself is writable, the file is rewritten in place
//   instead: truncated, written, flushed. That is not atomic: a failure
//   midway leaves it damaged, which is why it is only the fallback.
// Temporaries left behind by a save that was killed are removed by the next
// save of the same file, unless a live save is still writing them. On any
// failure StoreError says why, and no temporary file is left.
void write_file_atomically(const std::string& path, std::string_view data,
                           WriteSink& sink = default_write_sink());

// The name prefix of the temporaries that saving `path` makes beside it:
// short whatever the target's length, and the same for every save of it.
std::string temporary_prefix(const std::string& path);

} // namespace zarnu
