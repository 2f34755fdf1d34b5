#pragma once
// Reading whole files and replacing them atomically.
#include <cstddef>
#include <stdexcept>
#include <chrono>
#include <optional>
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
    // Creates and opens a new file from `tmpl`, whose last six characters,
    // XXXXXX, give way to the name chosen (random letters and a check, so
    // that a later save knows its own temporaries); `tmpl` becomes that
    // name. Returns the descriptor, or -1 with errno set. Tests fail it as a
    // folder the user cannot write, or a disk without free inodes, would.
    virtual int createTemporary(std::string& tmpl);
};

WriteSink& default_write_sink();

// Reads at most max_bytes; a larger file is an error, not a truncation.
std::string read_file(const std::string& path, std::size_t max_bytes);
// The same for a regular file alone: a FIFO, a device or a socket is refused
// at once, never waited on.
std::string read_regular_file(const std::string& path, std::size_t max_bytes);

// Refuses (StoreError) to let a save replace `path` unless it is missing or
// a regular file of this user's own: never through a symbolic link, never
// over another user's file. For the program's own files (the support
// files, the registry file), which live where a link could be planted.
void check_own_plain_file(const std::string& path);
// A save of such a file: checked so, and made readable by its owner alone.
void write_own_file_atomically(const std::string& path, std::string_view data,
                               WriteSink& sink = default_write_sink());

// What a reader takes: anything readable (the tool reads pipes and
// /dev/stdin), or regular files alone (the window program, which must not
// hang on a FIFO chosen by mistake).
enum class FileKinds { Any, RegularOnly };

// A file's bytes, read where they lie: a regular file is mapped, so that
// only the pages a reader reaches cost memory, and one larger than
// max_bytes is refused before a byte of it is read. Anything else (a FIFO,
// a device, a pipe) is read into memory, up to max_bytes. A mapped file cut
// short while it is read ends the process with SIGBUS: a tool that maps
// one says so and exits (see on_mapped_file_cut_short).
class FileBytes {
public:
    FileBytes(const std::string& path, std::size_t max_bytes);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view view() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : owned_; }
    // Whether the mapped file is now shorter than when it was mapped: what
    // view() gave past its new end was zeros, not the file. Ask once the
    // bytes have been read.
    bool cutShort() const;
    // Lets the pages of a mapped file before `offset` go, for a reader that
    // will not look there again (if it does, they are read from the file
    // anew): a file read once into text of its own, as UTF-16 is, is then
    // not held twice.
    void releaseBefore(std::size_t offset);

private:
    std::string owned_;
    void* map_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1;
};

// Makes a mapped file that another process cuts short while it is read end
// the process with `message` on standard error and exit code `code`,
// rather than with a crash.
void on_mapped_file_cut_short(const char* message, int code);

// Replaces the file at `path` with `data`:
// - through a symbolic link, the file it points to (resolved now) is
//   replaced and the link stays;
// - an existing file that cannot be written (read-only) is refused and kept
//   byte-identical;
// - normally a temporary file in the same folder is written, flushed, renamed
//   over the target and the folder flushed, so that a failure or a power cut
//   leaves either the old or the new file;
// - when no temporary file can be made there for want of permission (a
//   folder the user cannot write) but the file itself is writable, the file
//   is rewritten in place instead: room for the new text reserved first, the
//   new text written over the old, the rest cut, flushed. A full disk refuses
//   it with the file whole; a failure while writing can still damage it,
//   which is why it is only the fallback. Any other reason no temporary can
//   be made (no space, no free inode, too many open files) refuses the save;
// - the replaced file keeps its permissions, and its owner and group where
//   the system allows (root saving a user's file);
// - a device, a FIFO or a terminal is written into, never replaced.
// Temporaries left behind by a save that was killed are removed by the next
// save of the same file, unless a live save is still writing them; only a
// file whose name carries a save's check is ever taken for one. On any
// failure StoreError says why, and no temporary file is left.
// A file it makes is readable as `readers` says; a file for its owner alone
// replacing one that others could read is its owner's alone after.
void write_file_atomically(const std::string& path, std::string_view data,
                           WriteSink& sink = default_write_sink(), Readers readers = Readers::Anyone);

// Removes the temporaries every killed save left in `folder`, whatever file
// it saved, as the saves of each file do for their own: a folder of many
// files (a vdir of cards) may never save the same file again.
void remove_stale_save_temporaries(const std::string& folder);

// Writes `text` to `path` atomically (or, with no text, removes the file)
// only while the file still holds `expect` (no expect: only while there is
// no file), so that what another program wrote since `expect` was read is
// never written over: then nothing is done and the result is false. The
// last look is made at the rename itself, as closely as the system allows:
// - on Linux the file is held open under a read lease (no other program
//   opens it to write unnoticed; one that has it open to write now makes
//   the result false), the new file is put in its place by an exchange
//   (renameat2 RENAME_EXCHANGE) and what came out is looked at: a file
//   written since goes back, and another program's file renamed in at
//   that instant stays as the file (the new one takes its text). The new
//   file is fenced by a lease of its own until then, never read by another
//   program before it is known to stay; one that another program renamed
//   over or waits to write meanwhile makes the result false, since that
//   program's text stands. Where the file system has no exchange, the
//   look is the last thing before the rename;
// - on Windows the file is held shared with readers alone (no other
//   program writes, replaces or removes it), looked at, moved off its name
//   by its own handle, and the new file, held the same way, takes the name
//   only while it is free: a file another program put there in that
//   instant stays.
// The folder is not listed: what killed changes left is removed by the
// caller's one remove_stale_save_temporaries of the run.
// StoreError when the write or the removal fails.
bool change_file_if_unchanged(const std::string& path, const std::optional<std::string>& expect,
                              const std::optional<std::string>& text, Readers readers = Readers::Anyone);

// The name prefix of the temporaries that saving `path` makes beside it:
// short whatever the target's length, and the same for every save of it.
std::string temporary_prefix(const std::string& path);
// Whether a file name in a book's folder is one of that book's save
// temporaries: the prefix, six letters or digits, and their check.
bool is_own_temporary(const std::string& name, const std::string& prefix);
// The temporary name of that prefix and six random letters or digits, as
// every save makes them.
std::string temporary_name(const std::string& prefix, const std::string& random);

// Holds a file for the whole of a read, change and write, so that two
// commands changing the same book one after the other lose neither's
// change: a second holder waits. Each save renames a new file over the old,
// so taking the lock checks that the file locked is still the one at the
// path, and takes the new one if not. Throws StoreError when the file
// cannot be opened. On Windows the lock is a named mutex of the book's full
// path, held by the thread that took it.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    // Waits at most `patience` for another holder, then throws StoreError
    // saying that another program is changing the file: a window must not
    // freeze behind a command waiting at its password prompt.
    FileLock(const std::string& path, std::chrono::milliseconds patience);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace zarnu
