#include <algorithm>
#include <array>

#include "contacts/detail.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

Reading read_csv_as_told(std::string_view text, const ImportOptions& options, bool unicode, const ContactSink* sink,
                         const std::function<void()>* restart, bool* cp1252)
{
    using Encoding = ImportOptions::Encoding;
    const std::vector<std::string>& columns = options.columns;
    const std::size_t max = options.maxEntries;
    if (unicode || options.encoding == Encoding::Utf8) return read_csv(text, max, columns, false, false, sink);
    if (options.encoding == Encoding::Windows1252) {
        if (cp1252) *cp1252 = true;
        return read_csv(text, max, columns, true, false, sink);
    }
    if (options.encoding == Encoding::Named) return read_csv(text, max, columns, false, false, sink, options.charset);
    // UTF-8 while every row read is; at the first that is not, the file is
    // read again as Windows-1252 (a reader in one pass is told to start
    // over). Either way only the rows a book could take are read.
    try {
        return read_csv(text, max, columns, false, true, sink);
    } catch (const NotUtf8&) {
        if (restart && *restart) (*restart)();
        if (cp1252) *cp1252 = true;
        return read_csv(text, max, columns, true, false, sink);
    }
}

// A file that is plainly no contacts file is told as what it is, before
// either reader speaks of rows or cards it does not have: an empty one, a
// picture or an archive, or one mostly of NUL bytes (a few NULs in text, as
// damaged exports have, are dropped from the values instead).
void refuse_non_contacts(std::string_view raw)
{
    std::string_view start = raw.substr(0, 4096);
    if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
    if (start.find_first_not_of(" \t\r\n") == std::string_view::npos && raw.size() <= 4096)
        throw ImportError("the file is empty: it holds no contacts");
    static const std::array<std::pair<std::string_view, const char*>, 8> kSignatures = {{
        {"\x89PNG", "a PNG image"}, {"\xFF\xD8\xFF", "a JPEG image"}, {"GIF8", "a GIF image"},
        {"%PDF", "a PDF document"}, {"PK\x03\x04", "a ZIP archive (or a spreadsheet or document in one)"},
        {"\x1F\x8B", "a gzip archive"}, {"\x7F" "ELF", "a program"}, {"\xD0\xCF\x11\xE0", "an Office document"},
    }};
    for (const auto& [signature, what] : kSignatures)
        if (raw.substr(0, signature.size()) == signature)
            throw ImportError(std::string("not a contacts file: it is ") + what);
    if (static_cast<std::size_t>(std::count(start.begin(), start.end(), '\0')) * 8 > start.size())
        throw ImportError("not a contacts file: it holds binary data (NUL bytes)");
}

Reading read_with(std::string_view bytes, const ImportOptions& options, const ContactSink* sink,
                  const std::function<void()>* restart = nullptr, bool* cp1252 = nullptr)
{
    // The bytes are read where they lie; only a file that needs converting
    // is copied.
    const bool utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    const auto unicode = utf8Mark ? std::nullopt : decode_unicode(bytes);
    const std::string_view raw = utf8Mark ? bytes.substr(3) : unicode ? std::string_view(*unicode) : bytes;
    refuse_non_contacts(raw);
    using Format = ImportOptions::Format;
    const bool sniff = options.format == Format::Auto && options.columns.empty();
    if (options.format == Format::Ldif || (sniff && looks_like_ldif(raw)))
        return read_ldif(raw, options.maxEntries, sink);
    if ((sniff || options.format == Format::Vcard) && looks_like_jcard(raw))
        return read_jcard(raw, options.maxEntries, sink);
    if (sniff && looks_like_book_json(raw)) return read_book_json(raw, options.maxEntries, sink);
    if ((sniff || options.format == Format::Vcard) && looks_like_xcard(raw))
        throw ImportError("an xCard file (vCard as XML, RFC 6351), which zarnu-book does not read: export the "
                          "contacts again as vCard (.vcf) or jCard, which it reads");
    const bool vcard = options.format == ImportOptions::Format::Vcard ||
                       (options.format == ImportOptions::Format::Auto && options.columns.empty() &&
                        (looks_like_vcard(raw) || looks_like_damaged_vcard(raw)));
    if (vcard) {
        // Each value is decoded by its own character set.
        std::size_t seen = 0;
        const ContactSink counting = [&](Contact&& c) {
            ++seen;
            (*sink)(std::move(c));
        };
        const std::string told = options.encoding == ImportOptions::Encoding::Named       ? options.charset
                                 : options.encoding == ImportOptions::Encoding::Windows1252 ? "windows-1252"
                                                                                             : std::string();
        Reading reading = read_vcard(raw, options.maxEntries, sink ? &counting : nullptr, told);
        if (reading.contacts.empty() && seen == 0) throw ImportError("no vCard was found (no BEGIN:VCARD line)");
        return reading;
    }
    return read_csv_as_told(raw, options, utf8Mark || unicode.has_value(), sink, restart, cp1252);
}

} // namespace

Reading read_contacts(std::string_view bytes, const ImportOptions& options)
{
    return read_with(bytes, options, nullptr);
}

EachContact each_contact(std::string_view bytes, const ImportOptions& options,
                         const std::function<void(Contact&&)>& each, const std::function<void()>& restart)
{
    EachContact out;
    out.notices = read_with(bytes, options, &each, &restart, &out.cp1252).notices;
    return out;
}

} // namespace zarnu::contacts
