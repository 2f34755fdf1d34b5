#pragma once
// The text holder that carries every file's text: load an RTF file, read or
// replace its plain text, save it back.
#include <string>

#include "platform/file_io.hpp"

namespace zarnu {

// The steps of LoadFile and SaveFile, for a holder that keeps the document
// too: a file's bytes (refused past rtf::kMaxDocumentBytes), the text of a
// document (StoreError when it is no readable RTF document), and the
// document of a text.
std::string read_document(const std::string& path, FileKinds kinds);
std::string text_of_document(std::string_view document);
std::string document_of_text(std::string_view text);

class RichTextBox {
public:
    RichTextBox() = default;

    // Throws StoreError when the file cannot be read or is no readable RTF
    // document; the holder then keeps what it held.
    void LoadFile(const std::string& path, FileKinds kinds = FileKinds::Any);
    // Throws StoreError; the file at `path` is then as it was.
    void SaveFile(const std::string& path, Readers readers = Readers::Anyone) const;
    // The same for a file of the program's own (write_own_file_atomically).
    void SaveOwnFile(const std::string& path) const;

    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    void setWriteSink(WriteSink* sink) { sink_ = sink; }

private:
    std::string text_ = "RichTextBox1";
    WriteSink* sink_ = nullptr;
};

} // namespace zarnu
