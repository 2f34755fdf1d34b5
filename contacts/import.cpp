#include "contacts/detail.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

std::vector<Contact> read_contacts(std::string_view bytes, const ImportOptions& options)
{
    // The bytes are read where they lie; only a file that needs converting
    // is copied.
    const auto unicode = decode_unicode(bytes);
    const std::string_view raw = unicode ? std::string_view(*unicode) : bytes;
    const bool vcard = options.format == ImportOptions::Format::Vcard ||
                       (options.format == ImportOptions::Format::Auto && looks_like_vcard(raw));
    if (vcard) {
        // Each value is decoded by its own character set.
        auto contacts = read_vcard(raw, options.maxEntries);
        if (contacts.empty()) throw ImportError("no vCard was found");
        return contacts;
    }
    if (unicode) return read_csv(raw, options.maxEntries);
    std::string converted;
    const bool asIs = options.encoding == ImportOptions::Encoding::Utf8 ||
                      (options.encoding == ImportOptions::Encoding::Auto && is_valid_utf8(bytes));
    if (!asIs) converted = from_cp1252(bytes);
    return read_csv(asIs ? bytes : std::string_view(converted), options.maxEntries);
}

ImportReport import_contacts(std::string_view bytes, const ImportOptions& options)
{
    return to_entries(read_contacts(bytes, options), options);
}

} // namespace zarnu::contacts
