#include "platform/rtf_text_store.hpp"

#include <filesystem>

#include "platform/rich_text_box.hpp"

namespace zarnu {

std::string RtfTextStore::load(const std::string& path)
{
    std::string document = read_document(path, kinds_);
    if (path == memoPath_ && document == memoDocument_) return memoText_;
    std::string text = text_of_document(document);
    remember(path, std::move(document), text);
    return text;
}

void RtfTextStore::remember(const std::string& path, std::string document, const std::string& text)
{
    memoPath_ = path;
    memoDocument_ = std::move(document);
    memoText_ = text;
}

namespace {
class Locked : public TextStore::Hold {
public:
    explicit Locked(const std::string& path) : lock_(path, std::chrono::seconds(2)) {}

private:
    FileLock lock_;
};
} // namespace

std::unique_ptr<TextStore::Hold> RtfTextStore::hold(const std::string& path)
{
    std::error_code ec;
    // A missing file has nothing to hold; anything but a regular file is
    // held by no other program's save.
    if (!std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())), ec))
        return nullptr;
    return std::make_unique<Locked>(path);
}

void RtfTextStore::save(const std::string& path, const std::string& text, Readers readers)
{
    std::string document = document_of_text(text);
    WriteSink& sink = sink_ ? *sink_ : default_write_sink();
    memoPath_.clear(); // a save that fails may have left anything
    if (saves_ == Saves::OwnFilesOnly) write_own_file_atomically(path, document, sink);
    else write_file_atomically(path, document, sink, readers);
    remember(path, std::move(document), text);
}

} // namespace zarnu
