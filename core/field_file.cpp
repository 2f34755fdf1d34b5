/*
 * Turns lists of "~"-separated fields into stored text and back, with or without the cipher.
 * Reading loads the text, deciphers it, then splits it; writing goes the other way, and also
 * checks the joined text against the fields it came from before the store is asked to save. Books
 * have their own paths that skip the intermediate list of fields, and two peeks that answer from
 * stored text without splitting a whole book. Outcomes come back as a problem code in the result,
 * and the last functions turn such codes into messages for the user.
 */
#include "core/field_file.hpp"

#include "core/cipher.hpp"
#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu {

namespace {

FieldFile problem(ReadProblem p, std::string reason = {})
{
    FieldFile f;
    f.problem = p;
    f.reason = std::move(reason);
    return f;
}

WrittenFile problem(WriteProblem p, std::string reason = {}) { return {p, std::move(reason), {}}; }

// An empty `split` means the built-in split_text does the work. A failure returns a fresh result
// holding just the problem and its details, so no half-split fields reach the caller.
FieldFile split_stored(std::string stored, Cipher cipher, const FieldSplitter::Splitter& split)
{
    std::string text;
    if (cipher == Cipher::Shift) {
        switch (decipher(stored, text)) {
        case CipherStatus::Ok: break;
        case CipherStatus::Empty: return problem(ReadProblem::Empty);
        case CipherStatus::Unshiftable: return problem(ReadProblem::Undecipherable);
        }
    } else {
        text = stored;
    }
    FieldFile f;
    f.stored = std::move(stored);
    std::int16_t count = 0;
    // The splitter works on a copy, because `text` itself is handed to the caller below as the
    // whole plain text.
    std::string splitting = text;
    const std::int16_t err = split ? split(splitting, "~", f.fields, count) : split_text(splitting, "~", f.fields, count);
    if (err != 0) {
        FieldFile failed = problem(ReadProblem::Unsplittable);
        failed.splitError = err;
        return failed;
    }
    // The list is cut or grown to the count the split reported, so its size can be relied on as
    // the number of fields.
    f.fields.resize(static_cast<std::size_t>(count));
    f.text = std::move(text);
    return f;
}

FieldFile read(TextStore& store, const std::string& path, Cipher cipher, const FieldSplitter::Splitter& split)
{
    std::string text;
    // Only the store's own error becomes Unreadable, with its words kept as the reason; any other
    // exception passes through to the caller.
    try {
        text = store.load(path);
    } catch (const TextStoreError& e) {
        return problem(ReadProblem::Unreadable, e.what());
    }
    return split_stored(std::move(text), cipher, split);
}

// `text`: the `count` fields joined as field_list_text joins them, `field`
// each of them.
template <class Field>
WrittenFile write_text(TextStore& store, const std::string& path, const std::string& text, std::size_t count,
                       const Field& field, Cipher cipher, Readers readers)
{
    // Read back as every reader splits it, before a byte is written.
    std::size_t differs = 0;
    // A positive result means the split itself failed; a negative one means it worked but a field
    // came back different, with its index left in `differs`. With no fields there is nothing to
    // compare, so the check is skipped.
    const std::int16_t back = count == 0 ? std::int16_t{0} : split_compare(text, count, field, differs);
    if (back > 0) return problem(WriteProblem::TooLong);
    std::string stored;
    if (cipher == Cipher::Shift) {
        switch (encipher(text, stored)) {
        case CipherStatus::Ok: break;
        // Only the ciphered path refuses an empty text; a plain one goes on to be saved as an
        // empty file.
        case CipherStatus::Empty: return problem(WriteProblem::NothingToWrite);
        case CipherStatus::Unshiftable: return problem(WriteProblem::Unencipherable);
        }
    } else {
        stored = text;
    }
    // The mismatch is reported only after the cipher step, so a text with both faults is told as
    // Unencipherable. It still returns before the save, leaving the file untouched. The index
    // counts from 0 and the message from 1: `differs` 0 reads "Field 1".
    if (back < 0)
        return problem(WriteProblem::Unstorable, "Field " + std::to_string(differs + 1) +
                                                     " would not be read back as it is: it holds \"~\", which "
                                                     "separates the fields, or text that is not UTF-8.");
    try {
        store.save(path, stored, readers);
    } catch (const TextStoreError& e) {
        return problem(WriteProblem::Unwritable, e.what());
    }
    WrittenFile written;
    written.stored = std::move(stored);
    return written;
}

} // namespace

FieldFile read_field_file(TextStore& store, const std::string& path, Cipher cipher, FieldSplitter& splitter)
{
    return read(store, path, cipher, splitter.splitter());
}

FieldFile read_field_file(TextStore& store, const std::string& path, Cipher cipher)
{
    return read(store, path, cipher, nullptr);
}

FieldFile read_field_text(std::string stored, Cipher cipher) { return split_stored(std::move(stored), cipher, nullptr); }

std::optional<ParsedBook> read_book_text(const std::string& stored)
{
    std::string text;
    if (decipher(stored, text) != CipherStatus::Ok) return std::nullopt;
    if (!is_valid_utf8(text)) {
        FieldFile f = split_stored(stored, Cipher::Shift, nullptr);
        return f.ok() ? parse_book_elements(std::move(f.fields)) : std::nullopt;
    }
    // Each field put where it belongs as the split finds it, with no list
    // of thirty thousand fields between.
    ParsedBook book;
    // The order of these pointers is the order of the header in the file, and must agree with
    // peek_book_header and with what the writer joins.
    std::string* const head[kHeaderFields] = {&book.header.BookName, &book.header.UserName, &book.header.Password,
                                              &book.header.DateCreated, &book.header.TimeCreated};
    Entry entry;
    std::size_t n = 0, field = 0;
    std::int16_t count = 0;
    // True when the last element has no closing separator, which the split has to know to still
    // deliver it.
    const bool open = text.empty() || text.back() != '~';
    const std::int16_t err = split_detail::split_ascii_views(text, '~', open, count, [&](std::string_view e) {
        if (n < kHeaderFields) {
            head[n++]->assign(e);
            return;
        }
        // `field` runs on across calls of the lambda: an entry is stored once its last field
        // arrives, then replaced by a new one, as a moved-from entry has no dependable content.
        entry.fields[field++].assign(e);
        if (field == kEntryFields) {
            book.entries.push_back(std::move(entry));
            entry = Entry{};
            field = 0;
        }
    });
    if (err != 0 || n < kHeaderFields) return std::nullopt;
    // What is left in `field` belongs to an entry the text ended inside. That entry is dropped and
    // only its field count is reported: 0 means the last entry was complete.
    book.incompleteFields = field;
    return book;
}

WrittenFile write_field_file(TextStore& store, const std::string& path, const std::vector<std::string>& fields,
                             Cipher cipher, Readers readers)
{
    return write_text(store, path, field_list_text(fields), fields.size(),
                      [&](std::size_t k) -> const std::string& { return fields[k]; }, cipher, readers);
}

WrittenFile write_book_file(TextStore& store, const std::string& path, const BookHeader& header,
                            const EntryTable& entries)
{
    // Joined and checked where the entries lie, as field_list_text joins
    // book_fields: a book of thousands of entries is saved without a list
    // of its fields.
    const auto head = header.fields();
    std::string text = book_text(header, entries);
    const std::string& last = entries.empty() ? head.back() : entries.back().fields.back();
    // A closing separator ends a field and doesn't start another, so an empty last field needs one
    // of its own. Fields "a" and "" joined as "a~" would read back as one field; "a~~" gives both.
    if (last.empty()) text += '~';
    // Maps a position in the joined text to its string: after the five header fields, k = 5 is
    // field 0 of entry 0, and k = 5 + kEntryFields is field 0 of entry 1.
    const auto field = [&](std::size_t k) -> const std::string& {
        if (k < kHeaderFields) return head[k];
        k -= kHeaderFields;
        return entries[k / kEntryFields].fields[k % kEntryFields];
    };
    // A password in the header also decides who may read the file: the store is asked for
    // owner-only access when there is one.
    return write_text(store, path, text, kHeaderFields + entries.size() * kEntryFields, field, Cipher::Shift,
                      header.Password.empty() ? Readers::Anyone : Readers::OwnerOnly);
}

namespace {

// The separator "~" as the cipher writes it: a character of its own.
std::string ciphered_separator()
{
    // With a shift of 1, "~" (126) becomes code 127, a single byte; a shift of 2 gives code 128,
    // the euro sign, which takes three bytes in UTF-8. Callers must therefore step by the
    // separator's size, not by one.
    std::string separator;
    append_utf8(separator, cp1252::to_unicode(static_cast<unsigned char>('~' + kCipherShift)));
    return separator;
}

} // namespace

// Counts on the stored text, without deciphering. Two separators give 2 when the text ends with
// the second, and 3 when anything follows it.
std::size_t peek_element_count(const std::string& stored)
{
    if (stored.empty()) return 0;
    const std::string separator = ciphered_separator();
    std::size_t n = 0;
    for (std::size_t at = stored.find(separator); at != std::string::npos; at = stored.find(separator, at + 1)) ++n;
    // As the split counts them: a text is closed by a separator, added when it has none.
    return stored.ends_with(separator) ? n : n + 1;
}

std::optional<BookHeader> peek_book_header(const std::string& stored)
{
    // The header ends at the fifth separator.
    const std::string separator = ciphered_separator();
    std::size_t end = 0;
    // The first four separators are stepped over and `end` stops at the start of the fifth, so the
    // cut leaves it out. With fewer than five, `end` becomes npos and the whole text is taken.
    for (std::size_t k = 0; k < kHeaderFields && end != std::string::npos; ++k) {
        end = stored.find(separator, end);
        if (end != std::string::npos && k + 1 < kHeaderFields) end += separator.size();
    }
    std::string plain;
    // Only the cut header is deciphered, so a character further on that cannot be shifted back
    // doesn't matter here.
    if (decipher(stored.substr(0, end), plain) != CipherStatus::Ok) return std::nullopt;
    const auto fields = split_fields(plain);
    if (!fields || fields->size() < kHeaderFields) return std::nullopt;
    return BookHeader{(*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3], (*fields)[4]};
}

// Returns whether the user was told; on false the caller still has to deal with the problem.
// Leaving out a default case lets a compiler warn when a new problem is not listed.
bool tell_cipher_problem(MessageBox& messages, ReadProblem p)
{
    switch (p) {
    case ReadProblem::Empty:
        messages.show({"You must first Type In something To Decrypt", kAppTitle, MsgIcon::None, MsgButtons::Ok});
        return true;
    case ReadProblem::None:
    case ReadProblem::Unreadable:
    case ReadProblem::Undecipherable:
    case ReadProblem::Unsplittable: break;
    }
    return false;
}

// False means there was no problem to tell, so the result doubles as "the write failed". The
// caller's words head the message, and the reason from the check or the store follows on its own
// line.
bool tell_write_problem(MessageBox& messages, const WrittenFile& written, const WriteWords& words)
{
    switch (written.problem) {
    case WriteProblem::None: return false;
    case WriteProblem::TooLong:
        messages.show({words.tooLong, kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
        return true;
    case WriteProblem::Unstorable:
    case WriteProblem::Unwritable:
        messages.show({words.failed + "\r\n" + written.reason, kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
        return true;
    case WriteProblem::NothingToWrite:
    case WriteProblem::Unencipherable: return tell_cipher_problem(messages, written.problem); // never written plain
    }
    return true;
}

// The writing counterpart, answering only for the two problems that encipher can report; for the
// others it shows nothing and returns false.
bool tell_cipher_problem(MessageBox& messages, WriteProblem p)
{
    switch (p) {
    case WriteProblem::NothingToWrite:
        messages.show({"You must first Type In something To Encrypt", kAppTitle, MsgIcon::None, MsgButtons::Ok});
        return true;
    case WriteProblem::Unencipherable:
        messages.show({"This text is unencryptible.", kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
        return true;
    case WriteProblem::None:
    case WriteProblem::TooLong:
    case WriteProblem::Unstorable:
    case WriteProblem::Unwritable: break;
    }
    return false;
}

} // namespace zarnu
