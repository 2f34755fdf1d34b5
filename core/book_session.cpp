#include "core/book_session.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/field_file.hpp"
#include "core/merge.hpp"

namespace zarnu {

Entry with_none_entered(Entry typed)
{
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (typed.fields[k].empty()) typed.fields[k] = kNoneEntered;
    return typed;
}

BookSession::BookSession(TextStore& store, MessageBox& messages, FieldSplitter& splitter, SetBooks* set)
    : store_(store), messages_(messages), splitter_(splitter), set_(set)
{
}

ScreenState BookSession::screen() const
{
    ScreenState s;
    s.mainEnabled = !pending_ && !newBookDialogUp_;
    s.editorVisible = editorShown_;
    s.saveEnabled = s.closeEnabled = menusOn_;
    s.editMenuVisible = menusOn_ && mode_.editMenu();
    s.promptVisible = pending_.has_value();
    s.editorCaption = caption_;
    s.frameCaption = mode_.displayEntry() ? "Display Entry" : "Add New";
    s.addButtonCaption = mode_.okCaption() ? "OK" : "< Add";
    s.fieldsEnabled = mode_.fieldsEnabled();
    s.openEntryEnabled = !mode_.displayEntry();
    return s;
}

void BookSession::cannotOpen(const std::string& path, const std::string& why)
{
    std::string text = "The file \"" + path + "\" cannot be opened as a phone book.";
    if (!why.empty()) text += "\r\n" + why;
    messages_.show({text, kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
}

void BookSession::tellIncomplete(const std::string& path, std::size_t fields)
{
    if (fields == 0) return;
    messages_.show({"The last entry of the phone book \"" + path + "\" " + incomplete_entry_words(fields) +
                        ". Saving the book writes it without that entry.",
                    kAppTitle, MsgIcon::Exclamation, MsgButtons::Ok});
}

std::optional<ParsedBook> BookSession::readBook(const std::string& path, std::string* stored)
{
    FieldFile file = read_field_file(store_, path, Cipher::Shift, splitter_);
    switch (file.problem) {
    case ReadProblem::None: break;
    case ReadProblem::Unreadable: cannotOpen(path, file.reason); return std::nullopt;
    case ReadProblem::Undecipherable:
        cannotOpen(path, "It holds characters that are not part of a phone book.");
        return std::nullopt;
    case ReadProblem::Unsplittable: splitter_.tell(file.splitError); return std::nullopt;
    case ReadProblem::Empty: tell_cipher_problem(messages_, file.problem); return std::nullopt; // it holds no text
    }
    // An entry file's fields would read as a book whose password is the
    // entry's mobile number: it is told by its count of fields.
    if (is_entry_element_count(file.fields.size())) {
        cannotOpen(path, "It is an entry file (one entry, as Save As Entry writes it), not a phone book: Open Entry "
                         "in the editor reads it.");
        return std::nullopt;
    }
    auto book = parse_book_elements(std::move(file.fields));
    if (!book) cannotOpen(path, "It does not hold a phone book header.");
    else if (stored) *stored = std::move(file.stored);
    return book;
}

void BookSession::setHeader(const BookHeader& header)
{
    header_ = header;
    caption_ = header_.BookName + " Created By " + header_.UserName;
}

bool BookSession::clearTable()
{
    entries_.clear();
    unsaved_ = false;
    selected_ = -1;
    holdsBook_ = false;
    return tell(tableChanged, TableChange{});
}

bool BookSession::showForBook()
{
    holdsBook_ = true;
    menusOn_ = true;
    editorShown_ = true;
    mode_ = mode_.bookShown();
    return tell(stateChanged);
}

bool BookSession::openBook(const std::string& path)
{
    std::unique_ptr<TextStore::Hold> held;
    try {
        held = store_.hold(path); // no other program writes it while it is read
    } catch (const TextStoreError& e) {
        cannotOpen(path, e.what());
        return false;
    }
    std::string stored;
    auto book = readBook(path, &stored);
    if (!book) return false;
    held.reset(); // read: the windows are told without holding up other programs
    bookPath_ = path;
    setHeader(book->header);
    // The table is emptied for the book: it takes the entries at once when
    // the book has no password, else they wait with it.
    const bool locked = !header_.Password.empty();
    const std::size_t incomplete = book->incompleteFields;
    if (!locked) {
        base_ = book->entries;
        baseStored_ = std::move(stored);
    } else {
        pendingStored_ = std::move(stored);
    }
    entries_ = locked ? EntryTable{} : std::move(book->entries);
    unsaved_ = false;
    selected_ = -1;
    holdsBook_ = false;
    if (!locked) pending_.reset(); // replaces a book that was waiting for its password
    else pending_ = PendingBook{path, book->header, std::move(book->entries), 0, incomplete};
    if (!tell(tableChanged, TableChange{})) return true;
    if (!locked) {
        if (showForBook()) tellIncomplete(path, incomplete);
        return true;
    }
    if (tell(stateChanged)) tell(passwordRequested);
    return true;
}

BookSession::PasswordCheck BookSession::checkPassword(const std::string& typed)
{
    if (!pending_) return PasswordCheck::Wrong;
    if (typed == pending_->header.Password) {
        PendingBook book = std::move(*pending_);
        pending_.reset();
        // The waiting book is the current one: a newer open or a new book
        // would have replaced or dropped it.
        base_ = book.entries;
        baseStored_ = std::move(pendingStored_);
        entries_ = std::move(book.entries);
        unsaved_ = false;
        selected_ = -1;
        if (tell(tableChanged, TableChange{}) && showForBook()) tellIncomplete(book.path, book.incompleteFields);
        return PasswordCheck::Accepted;
    }
    ++pending_->wrongTries;
    return pending_->wrongTries >= 3 ? PasswordCheck::WrongLastTry : PasswordCheck::Wrong;
}

void BookSession::cancelPassword()
{
    // The table holds no book now, so the close asks nothing and writes
    // nothing.
    const Liveness alive(token_);
    closeBook();
    if (alive.gone()) return;
    pending_.reset();
    tell(stateChanged);
}

bool BookSession::beginNewBook()
{
    const Liveness alive(token_);
    const bool closed = closeBook();
    if (alive.gone() || !closed) return closed;
    newBookDialogUp_ = true;
    tell(stateChanged);
    return true;
}

bool BookSession::newBookCreated(const std::string& path)
{
    newBookPath_ = path;
    newBookDialogUp_ = false;
    std::string stored;
    auto book = readBook(path, &stored);
    if (!book) {
        // As for any open that fails, what is shown stays as it was, and
        // stays the book at its own path: Save must not write it into the
        // new file.
        tell(stateChanged);
        return false;
    }
    bookPath_ = path;
    pending_.reset();
    base_ = book->entries;
    baseStored_ = std::move(stored);
    setHeader(book->header);
    // A book opened while the New Phone Book dialog was on show would
    // otherwise leave its entries in the new book.
    if (clearTable()) showForBook();
    return true;
}

void BookSession::newBookCancelled()
{
    newBookDialogUp_ = false;
    // File > New Phone Book closed the book first, so the menus are off
    // already, unless a book was opened since: that one keeps them.
    if (!(holdsBook_ && editorShown_)) menusOn_ = false;
    tell(stateChanged);
}

namespace {

std::string named(const BookHeader& h)
{
    return "\"" + h.BookName + " Created By " + h.UserName + "\"" + (h.Password.empty() ? "" : " (with a password)");
}

// What the book in the file is, said by what differs from this one's: its
// name and user, else its password or lock, else when it was created.
std::string what_differs(const BookHeader& there, const BookHeader& here)
{
    if (there.BookName != here.BookName || there.UserName != here.UserName)
        return named(there) + ", not " + named(here);
    const std::string same = "\"" + there.BookName + " Created By " + there.UserName + "\"";
    if (there.Password != here.Password) {
        if (here.Password.empty()) return same + " with a password, where this book has none";
        if (there.Password.empty()) return same + " without a password, where this book has one";
        return same + " with another password than this book's";
    }
    return "another " + same + ", created on " + there.DateCreated + " at " + there.TimeCreated + ", not on " +
           here.DateCreated + " at " + here.TimeCreated;
}

} // namespace

BookSession::DiskBook BookSession::readDiskBook()
{
    DiskBook disk;
    std::string stored;
    try {
        stored = store_.load(bookPath_);
    } catch (const TextStoreError& e) {
        disk.kind = DiskBook::Kind::Unreadable;
        disk.reason = e.what();
        return disk;
    }
    // Another book's header is all that is read of it: a locked book's
    // entries are never deciphered without its password.
    const auto header = peek_book_header(stored);
    if (!header) {
        disk.kind = DiskBook::Kind::NotABook;
        return disk;
    }
    disk.header = *header;
    if (!(*header == header_)) {
        disk.kind = DiskBook::Kind::OtherBook;
        disk.stored = std::move(stored);
        return disk;
    }
    disk.kind = DiskBook::Kind::ThisBook;
    if (!baseStored_.empty() && stored == baseStored_) {
        disk.unchanged = true;
        disk.stored = std::move(stored);
        return disk;
    }
    // The text loaded, not loaded again.
    auto book = read_book_text(stored);
    if (!book) {
        disk.kind = DiskBook::Kind::NotABook;
        return disk;
    }
    disk.entries = std::move(book->entries);
    disk.stored = std::move(stored);
    return disk;
}

bool BookSession::applyMerge(MergeOutcome merged)
{
    // The rows that came from this side keep their places: removed ones go,
    // changed ones are redrawn, and what came from the file alone follows,
    // so that a merge costs the rows it touched, not the whole list.
    std::vector<bool> stays(entries_.size(), false);
    for (const auto& from : merged.fromOurs)
        if (from) stays[*from] = true;
    std::vector<TableChange> changes;
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (!stays[i]) changes.push_back({TableChange::Kind::Removed, static_cast<int>(i)});
    for (std::size_t row = 0; row < merged.entries.size(); ++row) {
        const auto& from = merged.fromOurs[row];
        if (!from) changes.push_back({TableChange::Kind::Inserted, static_cast<int>(row)});
        else if (!(merged.entries[row] == entries_[*from]))
            changes.push_back({TableChange::Kind::Changed, static_cast<int>(row)});
    }
    entries_ = std::move(merged.entries);
    selected_ = -1;
    if (changes.size() > 64 && changes.size() > entries_.size() / 4) return tell(tableChanged, TableChange{});
    // Each change is told with the table as it ends: removals from the last
    // row up, then rows by their final places, which the removals made
    // theirs.
    for (const TableChange& c : changes)
        if (!tell(tableChanged, c)) return false;
    return true;
}

namespace {
constexpr const char* kSaveFailed = "The phone book could not be saved.";
}

bool BookSession::saveBook()
{
    // Only a table that holds the book at bookPath may be written there.
    if (!holdsBook_) return false;
    const Liveness alive(token_);
    std::string afterWrite; // what to tell once the file is written and free again
    std::optional<std::string> overwriteAllowed; // the other book the user let this one replace
    for (int attempt = 0;; ++attempt) {
        // A book of a set is held with every other book of it, in the set's
        // order, as every writer of a set holds them.
        std::unique_ptr<TextStore::Hold> held;
        std::unique_ptr<HeldSet> set;
        try {
            if (set_) set = set_->hold(bookPath_, header_);
            if (!set) held = store_.hold(bookPath_);
        } catch (const TextStoreError& e) {
            messages_.show({std::string(kSaveFailed) + "\r\n" + e.what(), kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
            return false;
        }
        DiskBook disk = readDiskBook();
        switch (disk.kind) {
        case DiskBook::Kind::ThisBook:
            if (set) break; // merged with the set's books below
            if (!disk.unchanged && !(disk.entries == base_)) {
                MergeOutcome merged = merge_entries(base_, entries_, disk.entries);
                base_ = std::move(disk.entries);
                baseStored_ = std::move(disk.stored);
                if (merged.any()) afterWrite = describe_merge(merged);
                if (!(merged.entries == entries_) && !applyMerge(std::move(merged))) return false;
            }
            break;
        case DiskBook::Kind::Unreadable:
            afterWrite = "The file of this phone book could not be read when it was saved (" + disk.reason +
                         "), so it was written again with the phone book on show.";
            break;
        case DiskBook::Kind::NotABook:
            afterWrite = "The file of this phone book no longer held a phone book when it was saved, so it was "
                         "written again with the phone book on show.";
            break;
        case DiskBook::Kind::OtherBook:
            if (overwriteAllowed && *overwriteAllowed == disk.stored) break; // as it was when the user said Yes
            if (attempt >= 5) {
                messages_.show({std::string(kSaveFailed) + "\r\nAnother program keeps replacing its file.", kAppTitle,
                                MsgIcon::Critical, MsgButtons::Ok});
                return false;
            }
            // Asked with the file free: another program may go on meanwhile,
            // and the answer holds only for the file as it was asked about.
            held.reset();
            {
                const MsgAnswer answer = messages_.show(
                    {"Another program has put another phone book in this book's file \"" + bookPath_ +
                         "\": it now holds " + what_differs(disk.header, header_) +
                         ".\r\nDo you want to write " + named(header_) +
                         " over it? No keeps the file as it is, and nothing is saved.",
                     kAppTitle, MsgIcon::Question, MsgButtons::YesNo});
                if (alive.gone()) return false;
                if (answer != MsgAnswer::Yes) return false;
            }
            overwriteAllowed = std::move(disk.stored);
            continue; // the file is read again, held, before it is written
        }
        if (set && disk.kind == DiskBook::Kind::ThisBook) {
            if (!saveInSet(*set, disk.unchanged ? EntryTable(base_) : disk.entries, afterWrite)) return false;
        } else if (!writeBook()) {
            return false;
        }
        held.reset();
        break;
    }
    if (!afterWrite.empty()) messages_.show({afterWrite, kAppTitle, MsgIcon::Information, MsgButtons::Ok});
    return !alive.gone();
}

bool BookSession::saveInSet(HeldSet& set, const EntryTable& disk, std::string& afterWrite)
{
    const Liveness alive(token_);
    std::vector<HeldSet::Book>& others = set.others();
    std::vector<bool> touched(others.size(), false);
    std::vector<std::string> said;
    const auto name = [](const Entry& e) { return e.fields[0]; };

    // What this save changed or removed of an entry that is gone from this
    // book's file: another program (a sync) may have moved it to another
    // book of the set, and the change is made there, never in two books.
    const Correspondence mine = correspond(base_, entries_);
    const Correspondence there = correspond(base_, disk);
    std::vector<std::size_t> gone;
    for (std::size_t b = 0; b < base_.size(); ++b)
        if (there.fate[b] == Correspondence::Fate::Removed && mine.fate[b] != Correspondence::Fate::Kept)
            gone.push_back(b);
    std::vector<bool> dropped(entries_.size(), false);
    std::vector<bool> found(gone.size(), false);
    for (std::size_t j = 0; j < others.size() && !gone.empty(); ++j) {
        EntryTable lost;
        for (const std::size_t b : gone) lost.push_back(base_[b]);
        const Correspondence c = correspond(lost, others[j].entries);
        std::vector<bool> erase(others[j].entries.size(), false);
        for (std::size_t i = 0; i < gone.size(); ++i) {
            if (found[i] || c.fate[i] == Correspondence::Fate::Removed) continue;
            found[i] = true;
            touched[j] = true;
            const std::size_t b = gone[i];
            Entry& theirs = others[j].entries[*c.to[i]];
            if (mine.fate[b] == Correspondence::Fate::Edited) {
                const std::size_t at = *mine.to[b];
                theirs = merge_fields(base_[b], entries_[at], theirs, MergeRules{}).entry;
                dropped[at] = true;
                said.push_back(name(theirs) + " was moved to " + others[j].path +
                               " by another program since this book was opened; your changes to it were saved there.");
            } else if (c.fate[i] == Correspondence::Fate::Kept) {
                erase[*c.to[i]] = true;
                said.push_back(name(theirs) + " was moved to " + others[j].path +
                               " by another program since this book was opened, and removed there as you removed it.");
            } else {
                said.push_back(name(theirs) + " was moved to " + others[j].path +
                               " and changed there by another program since this book was opened, so it was kept there.");
            }
        }
        EntryTable kept;
        for (std::size_t r = 0; r < others[j].entries.size(); ++r)
            if (!erase[r]) kept.push_back(others[j].entries[r]);
        others[j].entries = std::move(kept);
    }
    EntryTable ours;
    std::vector<std::size_t> mineOf; // ours' row -> entries_' row
    for (std::size_t r = 0; r < entries_.size(); ++r)
        if (!dropped[r]) {
            ours.push_back(entries_[r]);
            mineOf.push_back(r);
        }
    MergeOutcome merged = merge_entries(base_, ours, disk);

    // What the book's text cannot hold goes to a book of the set with room:
    // the fewest of this save's own entries.
    std::vector<HeldSet::Move> moves;
    if (!fits_split_limit(book_text(header_, merged.entries))) {
        std::unordered_set<std::string> onDisk;
        for (const Entry& e : disk) onDisk.insert(entry_key(e));
        std::vector<bool> changed(merged.entries.size(), false);
        for (std::size_t r = 0; r < merged.entries.size(); ++r) changed[r] = !onDisk.count(entry_key(merged.entries[r]));
        const auto placed = set.place(merged.entries, changed);
        if (!placed) {
            messages_.show({"This phone book is too large to be opened again, so it was not saved, and no other book "
                            "of its set has room for what does not fit. Remove some entries or shorten their fields, "
                            "then save again.",
                            kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
            return false;
        }
        const Correspondence fromDisk = correspond(disk, merged.entries);
        std::vector<bool> leaving(merged.entries.size(), false);
        for (const HeldSet::Placement& p : *placed) {
            const Entry& e = merged.entries[p.row];
            EntryTable& to = others[p.other].entries;
            // A save stopped after this book's last try may have put it there already.
            if (std::find(to.begin(), to.end(), e) == to.end()) to.push_back(e);
            touched[p.other] = true;
            leaving[p.row] = true;
            if (const auto from = fromDisk.from[p.row]) moves.push_back({bookPath_, others[p.other].path, disk[*from], e});
            said.push_back(name(e) + " did not fit in this book, so it was saved in " + others[p.other].path +
                           ", another book of its set.");
        }
        MergeOutcome kept = merged;
        kept.entries.clear();
        kept.fromOurs.clear();
        for (std::size_t r = 0; r < merged.entries.size(); ++r)
            if (!leaving[r]) {
                kept.entries.push_back(merged.entries[r]);
                kept.fromOurs.push_back(merged.fromOurs[r]);
            }
        merged = std::move(kept);
    }

    // The books that take entries in first, then this one: a save stopped
    // between them leaves an entry in two books, never in none, and a sync
    // told of the moves keeps one.
    try {
        if (!moves.empty()) set.moving(moves);
    } catch (const TextStoreError& e) {
        messages_.show({std::string(kSaveFailed) + "\r\n" + e.what(), kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
        return false;
    }
    for (std::size_t j = 0; j < others.size(); ++j)
        if (touched[j] && tell_write_problem(messages_, set.write(j),
                                             {"Another book of its set, " + others[j].path +
                                                  ", would be too large to be opened again, so nothing was saved.",
                                              std::string(kSaveFailed) + " (" + others[j].path + ")"}))
            return false;
    for (auto& from : merged.fromOurs)
        if (from) from = mineOf[*from];
    base_ = disk;
    baseStored_.clear(); // not known here: the next save reads the file whole
    if (merged.any()) afterWrite = describe_merge(merged);
    if (!(merged.entries == entries_) && !applyMerge(std::move(merged))) return false;
    if (!writeBook()) return false;
    set.done();
    for (const std::string& line : said) afterWrite += (afterWrite.empty() ? "" : "\r\n") + line;
    return !alive.gone();
}

namespace {

// `to` made equal to `from`, each entry assigned only where it differs: the
// base follows the table after every save, and a save changes few rows.
void assign_changed(EntryTable& to, const EntryTable& from)
{
    if (to.size() > from.size()) to.erase(to.begin() + static_cast<std::ptrdiff_t>(from.size()), to.end());
    for (std::size_t i = 0; i < to.size(); ++i)
        if (!(to[i] == from[i])) to[i] = from[i];
    for (std::size_t i = to.size(); i < from.size(); ++i) to.push_back(from[i]);
}

} // namespace

bool BookSession::writeBook()
{
    // Saving has always left the last entry on show, as if every row had
    // been selected in turn; a selection that does not change shows nothing
    // new.
    const int rows = static_cast<int>(entries_.size());
    if ((rows >= 2 || (rows == 1 && selected_ != 0)) && !showSelected(rows - 1)) return false;
    // Written only as a text that reads back to this very table, so the
    // base is what the file now holds, and the next save's read of it
    // finds nothing another program did not do.
    WrittenFile written = write_book_file(store_, bookPath_, header_, entries_);
    if (tell_write_problem(messages_, written,
                           {"This phone book is too large to be opened again, so it was not saved. "
                            "Remove some entries or shorten their fields, then save again.",
                            kSaveFailed}))
        return false;
    assign_changed(base_, entries_);
    baseStored_ = std::move(written.stored);
    unsaved_ = false;
    return true;
}

namespace {
constexpr const char* kSaveQuestion = "Do you want to save the changes you have made to your phone book?";
}

bool BookSession::mayQuit()
{
    // Only what is typed and not yet written is asked about: a book saved
    // since its last change ends without a question.
    if (!unsaved_ || !holdsBook_) return true;
    switch (messages_.show({kSaveQuestion, kAppTitle, MsgIcon::Question, MsgButtons::YesNoCancel})) {
    case MsgAnswer::Yes: return saveBook();
    case MsgAnswer::No: return true;
    case MsgAnswer::Cancel:
    case MsgAnswer::Ok: break;
    }
    return false;
}

bool BookSession::closeBook()
{
    const Liveness alive(token_);
    const bool menusWereOn = menusOn_;
    menusOn_ = false; // the book menus go off before the question
    if (changed_ && holdsBook_) {
        if (!tell(stateChanged)) return true;
        const MsgAnswer answer = messages_.show({kSaveQuestion, kAppTitle, MsgIcon::Question, MsgButtons::YesNo});
        if (answer == MsgAnswer::Yes) {
            const bool saved = saveBook();
            if (alive.gone()) return saved;
            if (!saved) {
                menusOn_ = menusWereOn;
                tell(stateChanged);
                return false;
            }
            changed_ = false;
        }
    }
    editorShown_ = false;
    if (clearTable() && tell(fieldsCleared)) tell(stateChanged);
    return true;
}

void BookSession::editorDiscarded()
{
    mode_ = EditorMode{};
    caption_ = kFreshEditorCaption;
    tell(stateChanged);
}

bool BookSession::showSelected(int row)
{
    selected_ = row;
    mode_ = mode_.entryShown();
    return tell(entryShown, row) && tell(stateChanged);
}

void BookSession::selectEntry(int row)
{
    if (row < -1 || row >= static_cast<int>(entries_.size())) return;
    showSelected(row);
}

void BookSession::addNewMode()
{
    const EditorMode next = mode_.frameClicked();
    if (next == mode_) return;
    mode_ = next;
    if (tell(fieldsCleared)) tell(stateChanged);
}

void BookSession::editEntry()
{
    mode_ = mode_.editEntry();
    tell(stateChanged);
}

std::optional<Entry> BookSession::addOrReplaceEntry(const Entry& typed)
{
    if (!mode_.okCaption()) {
        changed_ = unsaved_ = true;
        entries_.push_back(with_none_entered(typed));
        Entry stored = entries_.back(); // read before the windows hear of it
        tell(tableChanged, TableChange{TableChange::Kind::Inserted, static_cast<int>(entries_.size()) - 1});
        return stored;
    }
    const int row = selected_;
    if (row < 0) {
        // Nothing to replace: back to Add New mode, keeping what was typed,
        // rather than a button that can do nothing.
        mode_ = mode_.nothingToReplace();
        tell(stateChanged);
        return std::nullopt;
    }
    changed_ = unsaved_ = true;
    entries_[static_cast<std::size_t>(row)] = with_none_entered(typed);
    mode_ = mode_.replaced();
    if (tell(tableChanged, TableChange{TableChange::Kind::Changed, row})) showSelected(row);
    return std::nullopt;
}

void BookSession::removeEntry()
{
    const int row = selected_;
    if (row < 0) return; // nothing selected: the table stays as it is
    changed_ = unsaved_ = true;
    entries_.erase(entries_.begin() + row);
    selected_ = -1;
    if (tell(tableChanged, TableChange{TableChange::Kind::Removed, row}))
        showSelected(static_cast<int>(entries_.size()) - 1);
}

} // namespace zarnu
