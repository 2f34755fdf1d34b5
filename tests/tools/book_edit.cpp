// Changes a book as the window program does, through the program's own
// session and its save (with the set of books a --split sync keeps), for the
// tests of the command line that need a book edited between two runs:
//   book_edit BOOK.qdl set NAME FIELD VALUE   (FIELD: 1 home phone ... 9 notes)
//   book_edit BOOK.qdl add NAME [FIELD=VALUE ...]
//   book_edit BOOK.qdl remove NAME
// A locked book opens with --password PW. With --set, BOOK.qdl is the first book of a set, and the change is made
// in the book of the set that holds NAME (an entry added: in BOOK.qdl).
// With --meanwhile COMMAND, COMMAND runs (through the shell) after the
// change and before the save, as another program would while the window
// is open. Every message the save shows goes to standard error; a question
// is answered No. Exit 0 when the book was saved.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "contacts/book_set.hpp"
#include "contacts/set_books_store.hpp"
#include "core/book_session.hpp"
#include "core/field_file.hpp"
#include "platform/file_io.hpp"
#include "platform/rtf_text_store.hpp"

using namespace zarnu;

namespace {

class SaidMessages : public MessageBox {
public:
    MsgAnswer show(const MessageRequest& r) override
    {
        std::cerr << "book_edit: " << r.text << "\n";
        return r.buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
    }
};

// The book of the set at `first` that holds an entry named `name`.
std::optional<std::string> holder(TextStore& store, const std::string& first, const std::string& name)
{
    for (std::size_t k = 0;; ++k) {
        const std::string path = contacts::set_book_name(first, k);
        if (!std::filesystem::exists(path)) return std::nullopt;
        const FieldFile f = read_field_file(store, path, Cipher::Shift);
        if (const auto b = f.ok() ? parse_book_elements(f.fields) : std::nullopt)
            for (const Entry& e : b->entries)
                if (e.fields[0] == name) return path;
    }
}

int row_of(const BookSession& s, const std::string& name)
{
    for (std::size_t i = 0; i < s.entries().size(); ++i)
        if (s.entries()[i].fields[0] == name) return static_cast<int>(i);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool inSet = false;
    std::string meanwhile, password;
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--password" && i + 1 < args.size()) {
            password = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        } else if (args[i] == "--set") {
            inSet = true;
            args.erase(args.begin() + static_cast<long>(i));
        } else if (args[i] == "--meanwhile" && i + 1 < args.size()) {
            meanwhile = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        } else {
            ++i;
        }
    }
    if (args.size() < 3) {
        std::cerr << "usage: book_edit [--set] [--meanwhile COMMAND] BOOK.qdl set|add|remove NAME ...\n";
        return 2;
    }
    const std::string& what = args[1];
    const std::string& name = args[2];
    RtfTextStore store(FileKinds::RegularOnly);
    std::string path = args[0];
    if (inSet && what != "add") {
        const auto found = holder(store, path, name);
        if (!found) {
            std::cerr << path << ": no entry " << name << " in any book of the set\n";
            return 1;
        }
        path = *found;
    }
    SaidMessages messages;
    FieldSplitter splitter(messages);
    contacts::StoredSetBooks set(store, {[](const std::string& p) -> std::optional<std::string> {
                                             if (!std::filesystem::exists(p)) return std::nullopt;
                                             return read_regular_file(p, std::size_t{256} * 1024 * 1024);
                                         },
                                         [](const std::string& p, const std::string& text) {
                                             write_file_atomically(p, text, default_write_sink(), Readers::OwnerOnly);
                                         }});
    BookSession session(store, messages, splitter, &set);
    if (!session.openBook(path) ||
        (session.pending() && session.checkPassword(password) != BookSession::PasswordCheck::Accepted)) {
        std::cerr << path << ": not opened\n";
        return 1;
    }
    const int row = row_of(session, name);
    if (what == "set" && args.size() == 5 && row >= 0) {
        session.selectEntry(row);
        session.editEntry();
        Entry e = session.entries()[static_cast<std::size_t>(row)];
        e.fields[static_cast<std::size_t>(std::stoi(args[3]))] = args[4];
        session.addOrReplaceEntry(e);
    } else if (what == "remove" && args.size() == 3 && row >= 0) {
        session.selectEntry(row);
        session.removeEntry();
    } else if (what == "add") {
        session.addNewMode();
        Entry e;
        e.fields[0] = name;
        for (std::size_t i = 3; i < args.size(); ++i) {
            const auto eq = args[i].find('=');
            e.fields[static_cast<std::size_t>(std::stoi(args[i].substr(0, eq)))] = args[i].substr(eq + 1);
        }
        session.addOrReplaceEntry(e);
    } else {
        std::cerr << "book_edit: " << (row < 0 && what != "add" ? path + ": no entry " + name : "unknown change " + what)
                  << "\n";
        return row < 0 ? 1 : 2;
    }
    if (!meanwhile.empty() && std::system(meanwhile.c_str()) != 0) {
        std::cerr << "book_edit: " << meanwhile << " failed\n";
        return 1;
    }
    return session.saveBook() ? 0 : 1;
}
