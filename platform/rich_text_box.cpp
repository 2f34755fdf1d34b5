/*
 * Moves plain text between memory and RTF files: reading and decoding are separate steps that
 * LoadFile chains, and saving encodes the held text before an atomic write.
 */
#include "platform/rich_text_box.hpp"

#include "platform/rtf.hpp"

namespace zarnu {

std::string read_document(const std::string& path, FileKinds kinds)
{
    if (path.empty()) throw StoreError("No file name was given.");
    return kinds == FileKinds::RegularOnly ? read_regular_file(path, rtf::kMaxDocumentBytes)
                                           : read_file(path, rtf::kMaxDocumentBytes);
}

std::string text_of_document(std::string_view document)
{
    try {
        return rtf::read(document);
    } catch (const rtf::ReadError& e) {
        // Turned into StoreError so that a caller catches one type, whether the file or its RTF is
        // bad.
        throw StoreError(std::string(e.what()) + ".");
    }
}

std::string document_of_text(std::string_view text) { return rtf::write(text); }

void RichTextBox::LoadFile(const std::string& path, FileKinds kinds)
{
    // Both steps finish before the assignment, so a throw from either leaves text_ untouched.
    text_ = text_of_document(read_document(path, kinds));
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
