#include "contacts/detail.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

Reading read_csv_as_told(std::string_view text, const ImportOptions& options, bool unicode)
{
    using Encoding = ImportOptions::Encoding;
    const std::vector<std::string>& columns = options.columns;
    if (unicode || options.encoding == Encoding::Utf8) return read_csv(text, options.maxEntries, columns, false, false);
    if (options.encoding == Encoding::Windows1252) return read_csv(text, options.maxEntries, columns, true, false);
    // UTF-8 while every row read is; at the first that is not, the file is
    // read again as Windows-1252. Either way only the rows a book could
    // take are read.
    try {
        return read_csv(text, options.maxEntries, columns, false, true);
    } catch (const NotUtf8&) {
        return read_csv(text, options.maxEntries, columns, true, false);
    }
}

} // namespace

Reading read_contacts(std::string_view bytes, const ImportOptions& options)
{
    // The bytes are read where they lie; only a file that needs converting
    // is copied.
    const auto unicode = decode_unicode(bytes);
    const std::string_view raw = unicode ? std::string_view(*unicode) : bytes;
    const bool vcard = options.format == ImportOptions::Format::Vcard ||
                       (options.format == ImportOptions::Format::Auto && options.columns.empty() &&
                        (looks_like_vcard(raw) || looks_like_damaged_vcard(raw)));
    if (vcard) {
        // Each value is decoded by its own character set.
        Reading reading = read_vcard(raw, options.maxEntries);
        if (reading.contacts.empty()) throw ImportError("no vCard was found (no BEGIN:VCARD line)");
        return reading;
    }
    return read_csv_as_told(raw, options, unicode.has_value());
}

} // namespace zarnu::contacts
