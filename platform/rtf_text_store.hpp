#pragma once
// The program's text store: every text is kept as the plain text of an RTF
// document, written atomically.
#include "core/text_store.hpp"
#include "platform/file_io.hpp"

namespace zarnu {

// Where a save may write: wherever the path leads (a book may be a link,
// or another user's file root saves for them), or only a file of the
// user's own, never through a link, made readable by the user alone (the
// program's support files).
enum class Saves { Anywhere, OwnFilesOnly };

class RtfTextStore : public TextStore {
public:
    explicit RtfTextStore(FileKinds kinds = FileKinds::Any, Saves saves = Saves::Anywhere)
        : kinds_(kinds), saves_(saves)
    {
    }
    std::string load(const std::string& path) override;
    void save(const std::string& path, const std::string& text, Readers readers) override;
    // The book lock, waited for two seconds at most.
    std::unique_ptr<Hold> hold(const std::string& path) override;

    // Tests break saves off midway through this.
    void setWriteSink(WriteSink* sink) { sink_ = sink; }

private:
    // The document last read or written and its text: a book saved again
    // is read again first, and one no other program changed is then known
    // by its bytes, not decoded anew.
    void remember(const std::string& path, std::string document, const std::string& text);
    std::string memoPath_, memoDocument_, memoText_;

    WriteSink* sink_ = nullptr;
    FileKinds kinds_;
    Saves saves_;
};

} // namespace zarnu
