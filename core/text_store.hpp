#pragma once
// Where the session's texts are kept: the plain text of a document file, read
// whole and written whole. The program keeps them in RTF documents; tests
// may keep them anywhere.
#include <memory>
#include <stdexcept>
#include <string>

namespace zarnu {

class TextStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Who may read a file that a save makes (one that is replaced keeps its
// permissions): anyone the user's umask lets, or its owner alone, as for a
// book with a password.
enum class Readers { Anyone, OwnerOnly };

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
    virtual void save(const std::string& path, const std::string& text, Readers readers) = 0;

    // Keeps other programs from changing the file at `path` (the book lock
    // zarnu-book takes too) until the returned hold goes. Null when there is
    // nothing to hold: no such file, or a store that other programs do not
    // share. Throws TextStoreError, saying why, when another program keeps
    // the file too long.
    class Hold {
    public:
        virtual ~Hold() = default;
    };
    virtual std::unique_ptr<Hold> hold(const std::string& path)
    {
        (void)path;
        return nullptr;
    }
};

} // namespace zarnu
