#pragma once
// The one owner of the book state the windows share: the book on show, a
// book waiting for its password, the editor's mode and selection, and
// whether the New Phone Book dialog holds the main window. Windows change it
// only through its operations and redraw from it when it signals.
#include <memory>
#include <optional>
#include <string>

#include "core/book.hpp"
#include "core/editor_mode.hpp"
#include "core/merge.hpp"
#include "core/messages.hpp"
#include "core/set_books.hpp"
#include "core/signal.hpp"
#include "core/split.hpp"
#include "core/text_store.hpp"

namespace zarnu {

// Everything the windows show that follows from the session, worked out in
// one place.
struct ScreenState {
    bool mainEnabled = true;
    bool saveEnabled = false;
    bool closeEnabled = false;
    bool editMenuVisible = false;
    bool editorVisible = false;
    bool promptVisible = false;
    std::string editorCaption;
    std::string frameCaption;    // "Add New" or "Display Entry"
    std::string addButtonCaption; // "< Add" or "OK"
    bool openEntryEnabled = true;
    bool fieldsEnabled = true;    // the ten fields and the first button
    bool operator==(const ScreenState&) const = default;
};

inline constexpr const char* kFreshEditorCaption = "Form2";

// What changed in the table of entries: one row, or all of it.
struct TableChange {
    enum class Kind { Reset, Inserted, Removed, Changed };
    Kind kind = Kind::Reset;
    int row = -1; // the row inserted, removed or changed
    bool operator==(const TableChange&) const = default;
};

class BookSession {
public:
    // `set`: the books of a set, for the save of one of them (see
    // set_books.hpp); none: every book is saved alone.
    BookSession(TextStore& store, MessageBox& messages, FieldSplitter& splitter, SetBooks* set = nullptr);

    // The header of the book last opened or created, and its paths. They
    // stay when the book is closed, as File Information and a later Save
    // rely on them.
    const BookHeader& header() const { return header_; }
    const std::string& bookPath() const { return bookPath_; }
    const std::string& newBookPath() const { return newBookPath_; }
    // Set by every change to the entries, cleared only when Close Phone Book
    // saves; opening another book keeps it.
    bool changed() const { return changed_; }

    // The entries on show, and whether they are the book at bookPath(): a
    // table emptied for a book that waits for its password holds none.
    const EntryTable& entries() const { return entries_; }
    int selectedRow() const { return selected_; }
    bool editorShown() const { return editorShown_; }
    const std::string& editorCaption() const { return caption_; }

    struct PendingBook {
        std::string path;
        BookHeader header;
        EntryTable entries;
        int wrongTries = 0;
        std::size_t incompleteFields = 0; // of a last entry not read (ParsedBook's)
    };
    const std::optional<PendingBook>& pending() const { return pending_; }

    ScreenState screen() const;

    // --- opening, creating, saving, closing

    // Reads the book at `path`. A book without a password is shown at once;
    // one with a password waits for it (passwordRequested). False, with the
    // user told why and nothing changed, when the file is no readable book.
    // A book whose last entry is incomplete (another program ended it in an
    // empty field) is shown without it, and the user told once, when its
    // entries are shown.
    bool openBook(const std::string& path);

    enum class PasswordCheck { Accepted, Wrong, WrongLastTry };
    // Checks `typed` against the waiting book's own password; the right one
    // shows that book. After the third wrong try the caller tells the user,
    // then calls cancelPassword().
    PasswordCheck checkPassword(const std::string& typed);
    // Closes the half-open book: nothing of it stays in memory.
    void cancelPassword();

    // File > New Phone Book: closes the book on show first; false when the
    // save its question asked for failed, and the book then stays.
    bool beginNewBook();
    // The New Phone Book dialog wrote a book at `path`: shows it. A book
    // waiting for its password is dropped, since the new book replaces it.
    bool newBookCreated(const std::string& path);
    void newBookCancelled();

    // Writes the header and entries to bookPath(); false when nothing was
    // written (the user has been told). The book is held against other
    // programs from its reading again to its writing, and only then:
    // - another program changed its entries since they were read: its
    //   changes are merged with these (merge_entries), and the user is told
    //   what came in once the file is written and free again;
    // - the book is one of a set: every book of the set is held; what this
    //   save changed of an entry that another program moved to another book
    //   of the set is made there, and what the book's text cannot hold goes
    //   to a book of the set with room (or, with none, nothing is written
    //   and the user is told what to do; the table keeps every edit);
    // - the file now holds another book (another name, user or password):
    //   nothing of it is read past its header, and the user is asked, with
    //   the file free, whether to write this book over it;
    // - the file is gone or holds no book: it is written again, and said.
    bool saveBook();
    // Close Phone Book; false only when the save its question asked for
    // failed, and the book then stays on show.
    bool closeBook();
    // The program is asked to end (the main window's close, a logout): true
    // when it may. With changes to the book on show that are not yet
    // written it first asks whether to save them, with Cancel: Yes saves
    // (false when that failed, the user told why), No ends without saving,
    // Cancel keeps the program running.
    bool mayQuit();
    // Changes to the entries on show that no save has written yet.
    bool unsaved() const { return unsaved_; }
    // The editor was closed by its close box and is gone: the next one starts
    // fresh.
    void editorDiscarded();

    // --- the editor's operations

    // Shows entry `row` (-1: none) with the fields disabled.
    void selectEntry(int row);
    // A click on the frame: back to Add New mode with empty fields, unless
    // the editor is in Add New or editing mode.
    void addNewMode();
    // Edit > Edit Entry.
    void editEntry();
    // The first button: adds `typed` in Add New mode, replaces the selected
    // entry with it after Edit Entry. Returns the fields as stored (empty
    // fields after the name read "(None Entered)") when an entry was added.
    std::optional<Entry> addOrReplaceEntry(const Entry& typed);
    // Edit > Remove Entry; then the last entry is shown.
    void removeEntry();

    // --- what the windows listen to
    Signal<> stateChanged;          // anything of screen() may differ
    Signal<TableChange> tableChanged; // the rows of the name list
    Signal<int> entryShown;         // the fields show this entry (-1: empty)
    Signal<> fieldsCleared;         // the fields are emptied
    Signal<> passwordRequested;     // a fresh prompt for the waiting book

private:
    // A slot may destroy the session (a window closing the program's
    // owner): an operation tells the windows through tell(), which says
    // whether the session is still there, and one that is gone returns at
    // once, touching nothing of it. Helpers that emit say the same.
    class Liveness {
    public:
        explicit Liveness(const std::shared_ptr<const bool>& token) : token_(token) {}
        bool gone() const { return token_.expired(); }

    private:
        std::weak_ptr<const bool> token_;
    };
    template <typename... Args, typename... Given>
    bool tell(Signal<Args...>& signal, const Given&... args)
    {
        const Liveness alive(token_);
        signal.notify(args...);
        return !alive.gone();
    }

    // `stored`: set to the book's text as the store gave it.
    std::optional<ParsedBook> readBook(const std::string& path, std::string* stored = nullptr);
    // The book's file as a save finds it.
    struct DiskBook {
        enum class Kind { ThisBook, OtherBook, NotABook, Unreadable } kind = Kind::Unreadable;
        BookHeader header;  // ThisBook, OtherBook
        // ThisBook: the file holds the text base_ was read from or written
        // as, so its entries are base_'s and were not read again.
        bool unchanged = false;
        EntryTable entries; // ThisBook, unless unchanged
        std::string stored; // the file's text: OtherBook, to tell whether it changed again; ThisBook
        std::string reason; // Unreadable
    };
    DiskBook readDiskBook();
    bool applyMerge(MergeOutcome merged); // false: the session is gone
    bool writeBook();                     // false: not written (the user told), or the session is gone
    // The save of a book of a set, its books held: `disk` as the file holds
    // it now. False when nothing of this book was written (the user told).
    bool saveInSet(HeldSet& set, const EntryTable& disk, std::string& afterWrite);
    void cannotOpen(const std::string& path, const std::string& why);
    void tellIncomplete(const std::string& path, std::size_t fields);
    void setHeader(const BookHeader& header); // and the caption that names it
    bool clearTable();
    bool showForBook();
    bool showSelected(int row);

    TextStore& store_;
    MessageBox& messages_;
    FieldSplitter& splitter_;
    SetBooks* set_;

    BookHeader header_;
    std::string bookPath_;
    std::string newBookPath_;
    bool changed_ = false;
    bool unsaved_ = false;
    EntryTable entries_;
    // The entries of the book at bookPath_ as last read or written: what
    // another program's changes are told from; and the text they were
    // stored as (empty when not known), by which a file no other program
    // touched is known without being split again.
    EntryTable base_;
    std::string baseStored_;
    std::string pendingStored_; // the stored text of the book waiting for its password
    bool holdsBook_ = false;
    int selected_ = -1;
    EditorMode mode_;
    bool menusOn_ = false; // Save, Close and the Edit menu
    bool editorShown_ = false;
    std::string caption_ = kFreshEditorCaption;
    std::optional<PendingBook> pending_;
    bool newBookDialogUp_ = false;
    std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true); // expires with the session
};

// Empty fields after the name are stored as "(None Entered)".
Entry with_none_entered(Entry typed);

} // namespace zarnu
