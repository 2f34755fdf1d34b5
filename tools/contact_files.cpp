#include "contact_files.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "failure.hpp"
#include "files.hpp"
#include "contacts/sync.hpp"
#include "platform/file_io.hpp"

namespace zarnu::cli {

namespace {

constexpr const char* kCutShort = "the file was cut short while it was read; nothing was written";

// Far more than the largest address book export a book could take.
constexpr std::size_t kMaxContactsFile = std::size_t{32} * 1024 * 1024;

} // namespace

contacts::Reading read_contacts_file(const std::string& file, contacts::ImportOptions options)
{
    // A file named as a vCard is read as one, so that what is wrong with it
    // is said of a vCard.
    std::string lowered = file;
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (options.format == contacts::ImportOptions::Format::Auto && options.columns.empty() &&
        (lowered.ends_with(".vcf") || lowered.ends_with(".vcard")))
        options.format = contacts::ImportOptions::Format::Vcard;
    std::optional<FileBytes> bytes;
    try {
        bytes.emplace(input_path(file), kMaxContactsFile);
    } catch (const StoreError& e) {
        fail(file + ": " + e.what());
    }
    contacts::Reading reading;
    try {
        reading = contacts::read_contacts(bytes->view(), options);
    } catch (const contacts::ImportError& e) {
        if (bytes->cutShort()) fail(file + ": " + kCutShort);
        fail(file + ": " + e.what());
    }
    if (bytes->cutShort()) fail(file + ": " + kCutShort);
    return reading;
}

contacts::Reading read_vdir(const std::string& folder, contacts::ImportOptions options)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs_path(folder), ec)) fail(folder + ": not a folder");
    std::vector<contacts::CardFile> cards;
    for (const auto& entry : fs::directory_iterator(fs_path(folder), ec)) {
        std::string ext = utf8_of(entry.path().extension());
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::error_code e2;
        if ((ext != ".vcf" && ext != ".vcard") || !entry.is_regular_file(e2)) continue;
        try {
            cards.push_back({utf8_of(entry.path().filename()), read_file(utf8_of(entry.path()), kMaxContactsFile)});
        } catch (const StoreError& e) {
            fail(utf8_of(entry.path()) + ": " + e.what());
        }
    }
    if (ec) fail(folder + ": " + ec.message());
    if (cards.empty()) fail(folder + ": no card files (*.vcf) in the folder");
    // The order the cards give (their REV), else that of their names.
    contacts::order_cards(cards);
    options.format = contacts::ImportOptions::Format::Vcard;
    contacts::Reading all;
    const std::size_t max = options.maxEntries;
    for (const contacts::CardFile& card : cards) {
        if (all.contacts.size() == max)
            fail(folder + ": more than " + std::to_string(max) +
                 " contacts, more than one phone book holds even as empty entries; a book holds " + book_room_text());
        options.maxEntries = max - all.contacts.size();
        contacts::Reading one;
        try {
            one = contacts::read_contacts(card.text, options);
        } catch (const contacts::ImportError& e) {
            fail(folder + "/" + card.file + ": " + e.what());
        }
        for (auto& c : one.contacts) {
            c.where = card.file + (one.contacts.size() > 1 ? " " + c.where : std::string());
            all.contacts.push_back(std::move(c));
        }
        for (auto& n : one.notices) all.notices.push_back(card.file + ": " + std::move(n));
    }
    return all;
}

} // namespace zarnu::cli
