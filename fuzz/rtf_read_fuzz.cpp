// Any bytes: the reader returns text or a ReadError, in bounded time and
// memory, and never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const std::string text = zarnu::rtf::read(std::string_view(reinterpret_cast<const char*>(data), size));
        // Text never grows beyond a few characters per input byte.
        if (text.size() > size * 4 + 16) __builtin_trap();
    } catch (const zarnu::rtf::ReadError&) {
    }
    return 0;
}
