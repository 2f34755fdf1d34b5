// Any bytes, read as CSV and as vCard: the import gives entries or a
// FormatError, in bounded time and memory, never a crash, and never more
// entries than a book holds. Every entry has its ten fields, the nine after
// the name never empty.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/contacts.hpp"

namespace {

void check(const zarnu::EntryTable& entries)
{
    if (entries.size() > zarnu::contacts::kMaxBookEntries) __builtin_trap();
    for (const auto& e : entries)
        for (std::size_t k = 1; k < e.fields.size(); ++k)
            if (e.fields[k].empty()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        check(zarnu::contacts::from_csv(text));
    } catch (const zarnu::contacts::FormatError&) {
    }
    try {
        check(zarnu::contacts::from_vcard(text));
    } catch (const zarnu::contacts::FormatError&) {
    }
    return 0;
}
