/*
 * Gathers the books of one set around the book being saved, so that entries it has no room for can
 * go to the others. hold finds the set's first book from the path, and StoredHeldSet::take then
 * holds and reads the other books in order. The object is used in the order place, moving, write,
 * done: where rows should go, the moves noted in the sync status, the other books written, and
 * those moves taken out of the status again.
 */
#include "contacts/set_books_store.hpp"

#include <algorithm>

#include "contacts/book_set.hpp"
#include "contacts/sync.hpp"
#include "core/field_file.hpp"

namespace zarnu::contacts {

namespace {

bool same_book(const BookHeader& a, const BookHeader& b)
{
    // These three values together mark the books of one set; a file with the right name but
    // another header ends it.
    return a.BookName == b.BookName && a.UserName == b.UserName && a.Password == b.Password;
}

// Keeps references to the store and the file functions, so the StoredSetBooks that made it must
// outlive it. The holds last as long as the object. others_ and index_ run in parallel, and the
// book being saved is in neither.
class StoredHeldSet : public HeldSet {
public:
    StoredHeldSet(TextStore& store, const StoredSetBooks::PlainFiles& plain, BookHeader header, std::string first)
        : store_(store), plain_(plain), header_(std::move(header)), first_(std::move(first))
    {
    }

    // Holds the set's books in order, reading all but `self`, while they
    // are books of this header. False when a book before `self` is none:
    // then `self` is no book of that set.
    bool take(std::size_t self)
    {
        self_ = self;
        for (std::size_t k = 0;; ++k) {
            const std::string path = set_book_name(first_, k);
            if (k == self) {
                holds_.push_back(store_.hold(path));
                continue;
            }
            std::optional<BookHeader> h;
            try {
                // Looked at before holding, so that a file outside the set is not held; a load
                // that throws leaves h empty and ends the set.
                h = peek_book_header(store_.load(path));
            } catch (const TextStoreError&) {
            }
            // The set ends where no book of this header is.
            if (!h || !same_book(*h, header_)) return k > self;
            holds_.push_back(store_.hold(path));
            // Read again under the hold, as the file may have changed since the look above; if it
            // is no longer of the set, its hold is given back.
            const FieldFile file = read_field_file(store_, path, Cipher::Shift);
            auto book = file.ok() ? parse_book_elements(file.fields) : std::nullopt;
            if (!book || !same_book(book->header, header_)) {
                holds_.pop_back();
                return k > self;
            }
            others_.push_back({path, std::move(book->entries)});
            // With self at 1 in a set of three, index_ becomes {0, 2}.
            index_.push_back(k);
        }
    }
    std::size_t books() const { return others_.size() + 1; }

    std::vector<Book>& others() override { return others_; }

    std::optional<std::vector<Placement>> place(const EntryTable& entries, const std::vector<bool>& changed) override
    {
        std::vector<SetEntry> all;
        for (std::size_t r = 0; r < entries.size(); ++r) {
            const std::size_t chars = entry_chars(entries[r]);
            // The rows go in ahead of the other books' entries, so plan.book[r] is the place of
            // row r.
            all.push_back({chars, self_, changed[r] ? 0 : chars, changed[r]});
        }
        for (std::size_t j = 0; j < others_.size(); ++j)
            for (const Entry& e : others_[j].entries) {
                const std::size_t chars = entry_chars(e);
                all.push_back({chars, index_[j], chars, false});
            }
        // The window's room is the whole book: the margin is what the sync
        // leaves for it.
        const SetRoom room{kSetBookLimit, header_chars(header_), 0, false, false};
        const SetPlan plan = plan_set(all, books(), room);
        // One entry without room refuses the whole plan, so no part of it is carried out.
        if (!plan.noRoom.empty() || !plan.largerThanABook.empty()) return std::nullopt;
        std::vector<Placement> out;
        for (std::size_t r = 0; r < entries.size(); ++r)
            if (plan.book[r] && *plan.book[r] != self_) {
                const auto j = std::find(index_.begin(), index_.end(), *plan.book[r]) - index_.begin();
                out.push_back({r, static_cast<std::size_t>(j)});
            }
        return out;
    }

    void moving(const std::vector<Move>& moves) override
    {
        const std::string path = first_ + ".sync";
        const auto text = plain_.read ? plain_.read(path) : std::nullopt;
        if (!text) return; // no sync keeps the set
        SyncStatus status;
        try {
            status = read_status(*text);
        } catch (const ImportError& e) {
            // Passed on as a store error, so that the caller hears the moves were not noted.
            throw TextStoreError(path + ": " + e.what());
        }
        const auto k = [&](const std::string& book) {
            for (std::size_t n = 0; n < books(); ++n)
                if (set_book_name(first_, n) == book) return n;
            return std::size_t{0};
        };
        for (const Move& m : moves) {
            // Kept in written_ as well, so that done can find these moves again by equality.
            written_.push_back({k(m.from), k(m.to), m.before, m.after});
            status.moves.push_back(written_.back());
        }
        plain_.write(path, status_text(status));
    }

    void done() override
    {
        // Nothing in written_ also covers the case without a read function; past this line
        // plain_.read can be called.
        if (written_.empty()) return;
        const std::string path = first_ + ".sync";
        try {
            const auto text = plain_.read(path);
            if (!text) return;
            // Read afresh, so that what else the file has come to say is kept.
            SyncStatus status = read_status(*text);
            std::erase_if(status.moves, [&](const SyncMove& m) {
                return std::find(written_.begin(), written_.end(), m) != written_.end();
            });
            plain_.write(path, status_text(status));
        } catch (const std::exception&) {
            // The next sync finds the moves made, and forgets them.
        }
    }

    WrittenFile write(std::size_t other) override
    {
        return write_book_file(store_, others_[other].path, header_, others_[other].entries);
    }

private:
    TextStore& store_;
    const StoredSetBooks::PlainFiles& plain_;
    BookHeader header_;
    std::string first_;
    std::size_t self_ = 0;
    std::vector<std::unique_ptr<TextStore::Hold>> holds_;
    std::vector<Book> others_;
    std::vector<std::size_t> index_; // by other: its place in the set
    std::vector<SyncMove> written_;
};

} // namespace

std::unique_ptr<HeldSet> StoredSetBooks::hold(const std::string& path, const BookHeader& header)
{
    std::string first = path;
    std::size_t self = 0;
    if (const auto place = set_place(path)) {
        try {
            // A name of the set's form is not enough: the first book must have the same header,
            // else the path is treated as a first book itself.
            const auto h = peek_book_header(store_.load(place->first));
            if (h && same_book(*h, header)) {
                first = place->first;
                self = place->k;
            }
        } catch (const TextStoreError&) {
            // No first book: this one stands alone.
        }
    }
    // A book alone (no BOOK-2.qdl beside it) is saved alone.
    if (self == 0) {
        try {
            const auto h = peek_book_header(store_.load(set_book_name(first, 1)));
            if (!h || !same_book(*h, header)) return nullptr;
        } catch (const TextStoreError&) {
            return nullptr;
        }
    }
    auto set = std::make_unique<StoredHeldSet>(store_, plain_, header, first);
    // The books may have changed since the looks above, so take's answer counts; a refused set
    // lets go of its holds as it is destroyed.
    if (!set->take(self) || set->books() < 2) return nullptr;
    return set;
}

} // namespace zarnu::contacts
