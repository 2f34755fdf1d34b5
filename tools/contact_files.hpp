// Address-book files as zarnu-book reads them: one file, or every card
// of a vdir folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contacts/import.hpp"
#include "contacts/sync.hpp"

namespace zarnu {
class FileBytes;
}

namespace zarnu::cli {

struct Args;

// The rules of a merge with contacts from `otherSide`: numbers in the
// region --region names, else the user's locale's.
MergeRules merge_rules(const Args& a, std::string otherSide);

// The sync status a book of a set is kept in step with (BOOK.qdl.sync
// beside the set's first book), empty when there is none.
std::string sync_status_path(const std::string& book);
contacts::SyncStatus read_sync_status(const std::string& statusPath);
void write_sync_status(const std::string& statusPath, const contacts::SyncStatus& status, const std::string& unwritten);
// A book that a sync status names is never replaced, --force or not: a
// book of one entry in its place would remove every other card of it from
// the server at the next sync. The refusal says how to add to it.
void refuse_synced_book(const std::string& path);

// Thrown by the readers below when the contacts do not fit in one book
// even as empty entries: the import then says how many do.
struct Overfull {};

// The contacts of one file ("-": standard input), read where it lies: a
// regular file is never read past what the import takes from it.
contacts::Reading read_contacts_file(const std::string& file, contacts::ImportOptions options);

// Every card file (*.vcf, *.vcard) of a folder, in the order of their REV
// where they carry one, else of their names.
contacts::Reading read_vdir(const std::string& folder, contacts::ImportOptions options);

// The contacts of a file or a vdir folder, held open for an import that
// reads them more than once, one contact at a time (a split import: once to
// plan its books, once to write them).
class ContactSource {
public:
    // `vdir`: `where` is a folder of card files.
    ContactSource(const std::string& where, bool vdir, const contacts::ImportOptions& options);
    ~ContactSource();
    ContactSource(const ContactSource&) = delete;
    ContactSource& operator=(const ContactSource&) = delete;

    // Every contact to `each`, in order; returns what the reading found to
    // say of the files as a whole (of single cards, the first
    // contacts::kNoticesKept lines). When the reading starts over (a CSV
    // found not to be UTF-8 after all), `restart` is called first, and the
    // next reading takes the code page found at once.
    struct Said {
        std::vector<std::string> lines;
        std::size_t leftOut = 0;
    };
    Said each(const std::function<void(contacts::Contact&&)>& each,
                                  const std::function<void()>& restart);

private:
    std::string where_;
    contacts::ImportOptions options_;
    std::unique_ptr<FileBytes> bytes_;        // a file
    std::vector<contacts::CardName> cards_;   // a folder's cards
};

} // namespace zarnu::cli
