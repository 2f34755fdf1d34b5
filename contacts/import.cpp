#include <algorithm>
#include <array>

#include "contacts/detail.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

// The character set told for the file's 8-bit text: by --encoding, or by
// an earlier reading of the same file.
std::optional<CsvCharset> told_charset(const ImportOptions& options)
{
    using Encoding = ImportOptions::Encoding;
    switch (options.encoding) {
    case Encoding::Utf8: return CsvCharset{{}, false, true};
    case Encoding::Windows1252: return CsvCharset{{"windows-1252", "as --encoding says"}, false, true};
    case Encoding::Named: return CsvCharset{{options.charset, "as --encoding says"}, false, true};
    case Encoding::Auto: break;
    }
    if (options.found) return CsvCharset{*options.found};
    return std::nullopt;
}

Reading read_csv_as_told(std::string_view text, const ImportOptions& options, bool unicode, const ContactSink* sink,
                         const std::function<void()>* restart, std::optional<TextCharset>* found)
{
    const auto read = [&](const CsvCharset& charset) {
        return read_csv(text, options.maxEntries, options.columns, charset, sink);
    };
    if (unicode) return read({});
    if (const auto told = told_charset(options)) {
        if (found && options.found) *found = options.found;
        return read(*told);
    }
    // UTF-8 while every row read is; at the first that is not, the file is
    // read again in the code page its text plainly is, else in the one
    // Outlook writes the language of its column names in, else in
    // Windows-1252 (a reader in one pass is told to start over). Either way
    // only the rows a book could take are read.
    try {
        return read({{}, true});
    } catch (const NotUtf8& at) {
        if (restart && *restart) (*restart)();
        TextCharset charset = book_code_page();
        if (auto fromText = told_by_text(text.substr(at.offset, kCodePageSample))) charset = std::move(*fromText);
        else if (auto outlook = outlook_code_page(text)) charset = {*outlook, "the code page of Outlook's CSV in the "
                                                                                "language of its column names"};
        if (found) *found = charset;
        return read({charset});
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

Reading read_as_told(std::string_view bytes, const ImportOptions& options, const ContactSink* sink,
                     const std::function<void()>* restart, std::optional<TextCharset>* found, const BytesRead& read)
{
    // The bytes are read where they lie; only a file that needs converting
    // is copied.
    const bool utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    const auto unicode = utf8Mark ? std::nullopt : decode_unicode(bytes, read);
    const std::string_view raw = utf8Mark ? bytes.substr(3) : unicode ? std::string_view(*unicode) : bytes;
    refuse_non_contacts(raw);
    using Format = ImportOptions::Format;
    const bool sniff = options.format == Format::Auto && options.columns.empty();
    const bool unicodeText = utf8Mark || unicode.has_value();
    if (options.format == Format::Ldif || (sniff && looks_like_ldif(raw))) {
        const std::string told = unicodeText ? std::string("utf-8")
                                 : options.encoding == ImportOptions::Encoding::Named       ? options.charset
                                 : options.encoding == ImportOptions::Encoding::Windows1252 ? "windows-1252"
                                 : options.encoding == ImportOptions::Encoding::Utf8        ? "utf-8"
                                                                                             : std::string();
        return read_ldif(raw, options.maxEntries, sink, told);
    }
    if ((sniff || options.format == Format::Vcard) && looks_like_jcard(raw))
        return read_jcard(raw, options.maxEntries, sink);
    if (sniff && looks_like_book_json(raw)) return read_book_json(raw, options.maxEntries, sink);
    if ((sniff || options.format == Format::Vcard) && looks_like_json(raw))
        throw ImportError("a JSON file, but no jCard (RFC 7095: an array that begins [\"vcard\", ...]); zarnu-book "
                          "reads jCard, vCard, CSV and LDIF contacts, and its own JSON export");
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
    return read_csv_as_told(raw, options, unicodeText, sink, restart, found);
}

// What the file says of itself, and what is wrong with it, as it may be
// shown: its own bytes are never sent to the terminal as they are.
Reading read_with(std::string_view bytes, const ImportOptions& options, const ContactSink* sink,
                  const std::function<void()>* restart = nullptr, std::optional<TextCharset>* found = nullptr,
                  const BytesRead& read = {})
{
    Reading reading;
    try {
        reading = read_as_told(bytes, options, sink, restart, found, read);
    } catch (const TooManyContacts&) {
        throw;
    } catch (const ImportError& e) {
        throw ImportError(printable(e.what()));
    }
    for (std::string& n : reading.notices) n = printable(n);
    return reading;
}

} // namespace

void keep_notice(std::vector<std::string>& lines, std::size_t& leftOut, std::string line)
{
    if (lines.size() < kNoticesKept) lines.push_back(std::move(line));
    else ++leftOut;
}

void keep_notices(std::vector<std::string>& lines, std::size_t& leftOut)
{
    if (lines.size() <= kNoticesKept) return;
    leftOut += lines.size() - kNoticesKept;
    lines.resize(kNoticesKept);
}

Reading read_contacts(std::string_view bytes, const ImportOptions& options, const BytesRead& read)
{
    return read_with(bytes, options, nullptr, nullptr, nullptr, read);
}

EachContact each_contact(std::string_view bytes, const ImportOptions& options,
                         const std::function<void(Contact&&)>& each, const std::function<void()>& restart,
                         const BytesRead& read)
{
    EachContact out;
    Reading reading = read_with(bytes, options, &each, &restart, &out.charset, read);
    out.notices = std::move(reading.notices);
    out.noticesLeftOut = reading.noticesLeftOut;
    return out;
}

} // namespace zarnu::contacts
