// Any bytes, read as CSV, as vCard and as the content says: the import gives
// entries or an ImportError, in bounded time and memory, never a crash, and
// never more entries than the limit. Every entry has its ten fields, the
// nine after the name never empty, and with Replace every field can be stored.
//
// The limit is far below a book's: past a few dozen contacts the same code
// runs again for each, and a run that stops early leaves time for many more
// inputs. The content's own format is told from its start, so that reading
// runs twice a run rather than three times.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/book.hpp"
#include "contacts/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zarnu::contacts::ImportOptions;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto format : {ImportOptions::Format::Auto, ImportOptions::Format::Csv, ImportOptions::Format::Vcard}) {
        ImportOptions options;
        options.format = format;
        options.unstorable = ImportOptions::Unstorable::Replace;
        options.maxEntries = 48;
        const std::string_view input = format == ImportOptions::Format::Auto ? bytes.substr(0, 4096) : bytes;
        try {
            const auto report = zarnu::contacts::to_entries(zarnu::contacts::read_contacts(input, options), options);
            if (report.entries.size() > options.maxEntries) __builtin_trap();
            for (const auto& e : report.entries)
                for (std::size_t k = 0; k < e.fields.size(); ++k) {
                    if (k > 0 && e.fields[k].empty()) __builtin_trap();
                    if (!zarnu::is_storable_field(e.fields[k])) __builtin_trap();
                }
        } catch (const zarnu::contacts::ImportError&) {
        }
    }
    return 0;
}
