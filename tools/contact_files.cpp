#include "contact_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "arguments.hpp"
#include "contacts/phone.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "contacts/sync.hpp"
#include "platform/file_io.hpp"

namespace zarnu::cli {

namespace {

// The message promises that nothing was written, so a caller must hold back its output until the
// reading has returned.
constexpr const char* kCutShort = "the file was cut short while it was read; nothing was written";

// Far more than the largest address book export a book could take.
constexpr std::size_t kMaxContactsFile = std::size_t{32} * 1024 * 1024;

void format_from_name(const std::string& file, contacts::ImportOptions& options);

} // namespace

MergeRules merge_rules(const Args& a, std::string otherSide)
{
    std::string region = contacts::locale_region();
    if (const auto r = a.value("--region")) {
        if (!contacts::is_known_region(*r))
            usage_error("--region: \"" + *r + "\" is no region known here; give a two-letter country code (GB, "
                        "DE, US)");
        region = *r;
    }
    return contacts::contact_rules(region, std::move(otherSide));
}

std::string sync_status_path(const std::string& book) { return book + ".sync"; }

contacts::SyncStatus read_sync_status(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(fs_path(path), ec)) return {};
    // Read as a stream, a record at a time; one past the most a status
    // holds is refused before it is read.
    const std::string tooLarge = path + ": larger than a sync status can be (" +
                                 std::to_string(contacts::kMaxStatusBytes >> 20) +
                                 " MiB); it is not one zarnu-book wrote. Nothing was changed";
    if (const auto size = std::filesystem::file_size(fs_path(path), ec); !ec && size > contacts::kMaxStatusBytes)
        fail(tooLarge);
    std::ifstream in(fs_path(path), std::ios::binary);
    if (!in) fail(path + ": cannot be read");
    try {
        return contacts::read_status(in);
    } catch (const contacts::StatusTooLarge&) {
        fail(tooLarge);
    } catch (const contacts::ImportError& e) {
        fail(path + ": " + e.what());
    }
}

void write_sync_status(const std::string& path, const contacts::SyncStatus& status, const std::string& unwritten)
{
    try {
        // What the status holds is the book's entries in the clear.
        write_file_atomically(path, contacts::status_text(status), default_write_sink(), Readers::OwnerOnly);
    } catch (const StoreError& e) {
        fail(path + ": " + e.what() + "; " + unwritten);
    } catch (const contacts::ImportError& e) {
        fail(path + ": " + e.what());
    }
}

void refuse_synced_book(const std::string& path)
{
    std::error_code ec;
    std::string first = path;
    std::size_t k = 0;
    if (const auto place = contacts::set_place(path); place && std::filesystem::exists(fs_path(place->first), ec)) {
        first = place->first;
        k = place->k;
    }
    const std::string statusPath = sync_status_path(first);
    if (!std::filesystem::exists(fs_path(statusPath), ec)) return;
    const contacts::SyncStatus status = read_sync_status(statusPath);
    const bool named = k == 0 || status.split ||
                       std::any_of(status.records.begin(), status.records.end(),
                                   [&](const contacts::SyncRecord& r) { return r.book == k; });
    if (!named) return;
    fail(path + ": a book that " + statusPath + " keeps in step with " + status.folder +
         ", so it is never replaced, --force or not (its cards would go from the server with it); import --into " +
         first + " adds to it, each person found in any book of its set");
}

contacts::Reading read_contacts_file(const std::string& file, contacts::ImportOptions options)
{
    format_from_name(file, options);
    std::optional<FileBytes> bytes;
    try {
        bytes.emplace(input_path(file), kMaxContactsFile);
    } catch (const StoreError& e) {
        fail(file + ": " + e.what());
    }
    contacts::Reading reading;
    try {
        reading = contacts::read_contacts(bytes->view(), options, [&](std::size_t n) { bytes->releaseBefore(n); });
    } catch (const contacts::TooManyContacts&) {
        throw Overfull{};
    } catch (const contacts::ImportError& e) {
        if (bytes->cutShort()) fail(file + ": " + kCutShort);
        fail(file + ": " + e.what());
    }
    if (bytes->cutShort()) fail(file + ": " + kCutShort);
    return reading;
}

namespace {

// One card file of a folder: no card comes near this, photos included, and
// the folder's cards are read one at a time.
constexpr std::size_t kMaxCardFile = std::size_t{8} * 1024 * 1024;

std::string read_card(const std::string& folder, const std::string& file)
{
    const std::string path = utf8_of(fs_path(folder) / fs_path(file));
    try {
        return read_file(path, kMaxCardFile);
    } catch (const StoreError& e) {
        fail(path + ": " + e.what());
    }
}

// A folder's card files, in the order they give (their REV), else that of
// their names; only their names and REVs are held.
std::vector<contacts::CardName> vdir_cards(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs_path(folder), ec)) fail(folder + ": not a folder");
    std::vector<contacts::CardName> cards;
    for (const auto& entry : fs::directory_iterator(fs_path(folder), ec)) {
        std::string ext = utf8_of(entry.path().extension());
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::error_code e2;
        if ((ext != ".vcf" && ext != ".vcard") || !entry.is_regular_file(e2)) continue;
        const std::string file = utf8_of(entry.path().filename());
        cards.push_back({file, contacts::card_revision(read_card(folder, file))});
    }
    if (ec) fail(folder + ": " + ec.message());
    if (cards.empty()) fail(folder + ": no card files (*.vcf) in the folder");
    contacts::order_card_names(cards);
    return cards;
}

// A file named as a vCard is read as one, so that what is wrong with it is
// said of a vCard.
void format_from_name(const std::string& file, contacts::ImportOptions& options)
{
    if (options.format != contacts::ImportOptions::Format::Auto || !options.columns.empty()) return;
    options.format = contacts::import_format_of_name(file);
}

} // namespace

namespace {

// A card of a folder that cannot be read (too wide, cut, more than a book
// holds) is left out and named, and the folder's other cards are read:
// one bad card must not keep a whole folder out for good. What the
// reading threw is said of the card.
std::string left_out(const std::string& file, std::string why)
{
    const std::string nothing = "; nothing was written";
    if (why.ends_with(nothing)) why.resize(why.size() - nothing.size());
    return file + ": " + why + "; the card was left out";
}

// The card's contacts, or nothing with the word on why.
std::optional<contacts::Reading> read_card_contacts(const std::string& file, const std::string& bytes,
                                                    const contacts::ImportOptions& options,
                                                    std::vector<std::string>& notices)
{
    try {
        return contacts::read_contacts(bytes, options);
    } catch (const contacts::TooManyContacts&) {
        throw Overfull{};
    } catch (const contacts::ImportError& e) {
        notices.push_back(left_out(file, e.what()));
    } catch (const std::bad_alloc&) {
        notices.push_back(left_out(file, "it needs more memory than one card may take"));
    }
    return std::nullopt;
}

} // namespace

contacts::Reading read_vdir(const std::string& folder, contacts::ImportOptions options)
{
    const std::vector<contacts::CardName> cards = vdir_cards(folder);
    options.format = contacts::ImportOptions::Format::Vcard;
    contacts::Reading all;
    const std::size_t max = options.maxEntries;
    for (const contacts::CardName& card : cards) {
        if (all.contacts.size() == max) throw Overfull{};
        options.maxEntries = max - all.contacts.size();
        std::optional<contacts::Reading> read =
            read_card_contacts(card.file, read_card(folder, card.file), options, all.notices);
        if (!read) continue;
        contacts::Reading& one = *read;
        for (auto& c : one.contacts) {
            c.where = card.file + (one.contacts.size() > 1 ? " " + c.where : std::string());
            all.contacts.push_back(std::move(c));
        }
        for (auto& n : one.notices) all.notices.push_back(card.file + ": " + std::move(n));
    }
    return all;
}

// Fills either cards_ or bytes_, and leaves the other empty; each() relies on that to know what it
// reads.
ContactSource::ContactSource(const std::string& where, bool vdir, const contacts::ImportOptions& options)
    : where_(where), options_(options)
{
    if (vdir) {
        cards_ = vdir_cards(where);
        options_.format = contacts::ImportOptions::Format::Vcard;
        return;
    }
    format_from_name(where, options_);
    try {
        bytes_ = std::make_unique<FileBytes>(input_path(where), kMaxContactsFile);
    } catch (const StoreError& e) {
        fail(where + ": " + e.what());
    }
}

// Defined here because the header just declares FileBytes, and unique_ptr needs the full type to
// delete it.
ContactSource::~ContactSource() = default;

ContactSource::Said ContactSource::each(const std::function<void(contacts::Contact&&)>& each,
                                       const std::function<void()>& restart)
{
    Said said;
    std::vector<std::string>& notices = said.lines;
    if (bytes_) {
        try {
            contacts::EachContact got = contacts::each_contact(bytes_->view(), options_, each, restart,
                                                               [&](std::size_t n) { bytes_->releaseBefore(n); });
            // A file found not to be UTF-8 is read in the same code page at once the next time.
            if (got.charset) options_.found = got.charset;
            for (std::string& n : got.notices) notices.push_back(std::move(n));
            said.leftOut = got.noticesLeftOut;
        } catch (const contacts::ImportError& e) {
            if (bytes_->cutShort()) fail(where_ + ": " + kCutShort);
            fail(where_ + ": " + e.what());
        }
        if (bytes_->cutShort()) fail(where_ + ": " + kCutShort);
    }
    // A card is read whole before its contacts go on, so that one left out
    // is left out whole.
    for (const contacts::CardName& card : cards_) {
        std::optional<contacts::Reading> one =
            read_card_contacts(card.file, read_card(where_, card.file), options_, notices);
        if (!one) continue;
        for (contacts::Contact& c : one->contacts) {
            c.where = card.file + " " + c.where;
            each(std::move(c));
        }
        for (const std::string& n : one->notices) notices.push_back(card.file + ": " + n);
    }
    return said;
}

} // namespace zarnu::cli
