// A vdir folder and its status file as sync and import --vdir read them,
// made from the bytes: the first byte says how characters a book cannot
// store are taken and which field the book edits; then, apart at NUL
// bytes, the status file and the folder's cards. Each card goes through
// the one line reader, the UID and REV look-up, import --vdir's reading
// and sync's (card_entry), and the card a book's edit makes of it
// (patch_card); the status is read, written and read again; and the
// folder is synced with a book that edited each entry the status holds.
// None of it may throw or crash, and:
// - the line reader gives every byte of a card once, in its lines;
// - a card patched with no change is the same bytes;
// - a card patched with an edit still reads as a card, and the lines the
//   patch wrote end as the card's own lines do;
// - a status written and read back holds the same records.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/card_lines.hpp"
#include "contacts/detail.hpp"
#include "contacts/sync.hpp"
#include "core/book.hpp"

namespace {

using namespace zarnu;
using namespace zarnu::contacts;

[[noreturn]] void broken(const std::string& what, std::string_view card)
{
    std::cerr << "vdir_cards_fuzz: " << what << "\n" << card << "\n";
    __builtin_trap();
}

// A value of the field's kind, so that an edit is one the window could make.
std::string edited_value(std::size_t k, unsigned n)
{
    if (k == 0) return "Edited Name " + std::to_string(n);
    if (k == 7 || k == 8) return "edited" + std::to_string(n) + "@example.org";
    if (k == 9) return "Edited note " + std::to_string(n) + "\r\nAlso: cell phone 07700 9000" + std::to_string(n % 100);
    return n % 5 == 0 ? std::string(kNoneEntered) : "07700 9" + std::to_string(10000 + n % 90000);
}

void check_lines(std::string_view card)
{
    detail::CardLines lines(card);
    detail::CardLine l;
    std::size_t at = 0;
    while (lines.next(l)) {
        if (l.raw.empty() || l.raw.data() != card.data() + at) broken("a line's bytes are not where the last ended", card);
        if (l.logical.size() > detail::kMaxLogicalLine) broken("a logical line passed its limit", card);
        at += l.raw.size();
    }
    if (at != card.size()) broken("the lines do not hold every byte of the card", card);
}

// A card the patch changed is CR LF throughout, whatever line ends the card
// had; one it did not change is the card itself.
void check_line_ends(std::string_view card, std::string_view patched)
{
    if (patched == card) return;
    for (std::size_t at = patched.find_first_of("\r\n"); at != std::string_view::npos;) {
        if (patched.substr(at, 2) != "\r\n") broken("the patch wrote a line end other than CR LF", patched);
        at = patched.find_first_of("\r\n", at + 2);
    }
}

void one_card(const std::string& card, const ImportOptions& options, std::size_t field, unsigned n)
{
    check_lines(card);
    (void)card_property(card, "UID");
    (void)card_revision(card);
    ImportOptions vdir = options;
    vdir.format = ImportOptions::Format::Vcard;
    vdir.maxEntries = 16;
    try {
        (void)to_entries(read_contacts(card, vdir), vdir);
    } catch (const ImportError&) {
    }
    const detail::CardReading read = detail::card_entry(card, options);
    if (!read.entry) return;
    if (detail::patch_card(card, *read.entry, *read.entry, {}, options) != card)
        broken("a patch with no change changed the card", card);
    Entry now = *read.entry;
    now.fields[field] = edited_value(field, n);
    const std::string patched = detail::patch_card(card, *read.entry, now, "20270101T000000Z", options);
    check_lines(patched);
    check_line_ends(card, patched);
    if (!detail::card_entry(patched, options).entry) broken("a patched card no longer reads", patched);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned how = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = bytes.find('\0', at);
        parts.emplace_back(bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    SyncOptions options;
    options.import.unstorable = static_cast<ImportOptions::Unstorable>(how % 3);
    options.rev = "20270101T000000Z";
    const std::size_t field = (how / 3) % kEntryFields;

    SyncStatus status;
    try {
        status = read_status(parts[0]);
        const SyncStatus again = read_status(status_text(status));
        if (again.records != status.records || again.folder != status.folder)
            broken("the status did not read back whole", parts[0]);
    } catch (const ImportError&) {
        status = {};
    }
    std::vector<CardFile> folder;
    for (std::size_t i = 1; i < parts.size() && folder.size() < 8; ++i) {
        one_card(parts[i], options.import, field, static_cast<unsigned>(i + how));
        folder.push_back({std::to_string(i) + ".vcf", parts[i]});
    }
    order_cards(folder);
    // The book edited each entry the status holds, in the field the first
    // byte names: each card of the folder meets its record's edit.
    status.records.shrink(8);
    EntryTable book;
    for (const SyncRecord& r : status.records) {
        book.push_back(r.entry.unpack());
        book.back().fields[field] = edited_value(field, static_cast<unsigned>(book.size()));
    }
    const SyncPlan plan = plan_sync(book, folder, status.records, options);
    std::map<std::string, std::string> files;
    for (const CardFile& c : folder) files[c.file] = c.text;
    const std::map<std::string, std::string> before = files;
    make_changes(plan, files, options);
    for (const auto& [file, text] : files)
        if (!before.count(file) || before.at(file) != text) check_lines(text);
    return 0;
}
