#include "platform/rtf_text_store.hpp"

#include <filesystem>

#include "platform/rich_text_box.hpp"

namespace zarnu {

std::string RtfTextStore::load(const std::string& path)
{
    RichTextBox box;
    box.LoadFile(path, kinds_);
    return box.Text();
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
    RichTextBox box;
    box.setWriteSink(sink_);
    box.SetText(text);
    if (saves_ == Saves::OwnFilesOnly) box.SaveOwnFile(path);
    else box.SaveFile(path, readers);
}

} // namespace zarnu
