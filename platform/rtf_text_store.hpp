#pragma once
// The program's text store: every text is kept as the plain text of an RTF
// document, written atomically.
#include "core/text_store.hpp"
#include "platform/file_io.hpp"

namespace zarnu {

class RtfTextStore : public TextStore {
public:
    explicit RtfTextStore(FileKinds kinds = FileKinds::Any) : kinds_(kinds) {}
    std::string load(const std::string& path) override;
    void save(const std::string& path, const std::string& text, Readers readers) override;

    // Tests break saves off midway through this.
    void setWriteSink(WriteSink* sink) { sink_ = sink; }

private:
    WriteSink* sink_ = nullptr;
    FileKinds kinds_;
};

} // namespace zarnu
