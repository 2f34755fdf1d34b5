#pragma once
// Where the session's texts are kept: the plain text of a document file, read
// whole and written whole. The program keeps them in RTF documents; tests
// may keep them anywhere.
#include <stdexcept>
#include <string>

namespace zarnu {

class TextStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TextStore {
public:
    virtual ~TextStore() = default;
    // An interface: used through references, never copied or sliced.
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

protected:
    TextStore() = default;

public:
    // Throws TextStoreError, whose text says why, when the file cannot be read.
    virtual std::string load(const std::string& path) = 0;
    // Throws TextStoreError; the file at `path` is then as it was.
    virtual void save(const std::string& path, const std::string& text) = 0;
};

} // namespace zarnu
