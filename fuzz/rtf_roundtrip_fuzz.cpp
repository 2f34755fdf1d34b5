// Any text: what the writer makes is 7-bit ASCII with balanced braces and
// reads back as exactly that text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utf8.hpp"
#include "platform/rtf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Take the input as UTF-8, as the program's texts are; invalid bytes
    // become U+FFFD exactly as everywhere else.
    const std::string text = zarnu::to_utf8(zarnu::to_u32(std::string(reinterpret_cast<const char*>(data), size)));
    const std::string doc = zarnu::rtf::write(text);
    int depth = 0;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto c = static_cast<unsigned char>(doc[i]);
        if (c >= 0x80) __builtin_trap();
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) __builtin_trap();
    }
    if (depth != 0) __builtin_trap();
    if (zarnu::rtf::read(doc) != text) __builtin_trap();
    return 0;
}
