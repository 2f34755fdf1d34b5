/*
 * Carries plain text between memory and RTF files, reading through a size limit and saving through
 * the sink that was set, or the default one when there is none.
 */
#include "platform/rich_text_box.hpp"

#include "platform/rtf.hpp"

namespace zarnu {

void RichTextBox::LoadFile(const std::string& path, FileKinds kinds)
{
    if (path.empty()) throw StoreError("No file name was given.");
    const std::string bytes = kinds == FileKinds::RegularOnly ? read_regular_file(path, rtf::kMaxDocumentBytes)
                                                              : read_file(path, rtf::kMaxDocumentBytes);
    try {
        // text_ is assigned only after read returns, so a document that fails to parse leaves the
        // old text.
        text_ = rtf::read(bytes);
    } catch (const rtf::ReadError& e) {
        // Callers then have a single error type to catch.
        throw StoreError(std::string(e.what()) + ".");
    }
}

void RichTextBox::SaveOwnFile(const std::string& path) const
{
    write_own_file_atomically(path, rtf::write(text_), sink_ ? *sink_ : default_write_sink());
}

void RichTextBox::SaveFile(const std::string& path, Readers readers) const
{
    write_file_atomically(path, rtf::write(text_), sink_ ? *sink_ : default_write_sink(), readers);
}

} // namespace zarnu
