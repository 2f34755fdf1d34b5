#include "platform/rtf_text_store.hpp"

#include "platform/rich_text_box.hpp"

namespace zarnu {

std::string RtfTextStore::load(const std::string& path)
{
    RichTextBox box;
    box.LoadFile(path, kinds_);
    return box.Text();
}

void RtfTextStore::save(const std::string& path, const std::string& text, Readers readers)
{
    RichTextBox box;
    box.setWriteSink(sink_);
    box.SetText(text);
    if (saves_ == Saves::OwnFilesOnly) {
        check_own_plain_file(path);
        readers = Readers::OwnerOnly;
    }
    box.SaveFile(path, readers);
}

} // namespace zarnu
