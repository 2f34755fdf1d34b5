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
    // Writes up to n bytes to the open temporary file; returns how many were
    // written, or -1 with errno set.
    virtual long write(int fd, const char* data, std::size_t n);
};

WriteSink& default_write_sink();

// Reads at most max_bytes; a larger file is an error, not a truncation.
std::string read_file(const std::string& path, std::size_t max_bytes);

// Writes a temporary file in the target's folder, flushes it to disk and
// renames it over the target. On any failure the target is untouched, the
// temporary file is removed and StoreError says why.
void write_file_atomically(const std::string& path, std::string_view data,
                           WriteSink& sink = default_write_sink());

} // namespace zarnu
