#pragma once
// The support files beside the program: the user names typed before
// ("na.qds", stored as typed) and the books found with Browse ("rec.qds",
// pairs of file name and full path, ciphered). Both are field lists kept in
// the text store; both are conveniences, so a file that cannot be written is
// no failure of the command that writes it.
#include <optional>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "core/split.hpp"
#include "core/text_store.hpp"

namespace zarnu {

class UserNameHistory {
public:
    UserNameHistory(TextStore& store, FieldSplitter& splitter, std::string file);

    // The names, oldest first; nullopt when the file cannot be read. A text
    // that cannot be split gives no names (the splitter has told the user).
    std::optional<std::vector<std::string>> load() const;
    // Appends `name`, starting afresh when the file cannot be read; the
    // oldest names go when the list would grow too long to read again.
    void append(const std::string& name);
    // Empties the history; false when the file could not be written.
    bool clear();

private:
    TextStore& store_;
    FieldSplitter& splitter_;
    std::string file_;
};

struct RecentBook {
    std::string title; // the file name without its folder
    std::string path;
    bool operator==(const RecentBook&) const = default;
};

class RecentBooks {
public:
    RecentBooks(TextStore& store, FieldSplitter& splitter, MessageBox& messages, std::string file);

    // The pairs, oldest first; empty when the file cannot be read or
    // deciphered. A last element without a partner is left out.
    std::vector<RecentBook> load() const;
    // Appends a pair; a pair that could not be read back unchanged is not
    // recorded, and the oldest pairs go when the list would grow too long.
    void record(const RecentBook& book);
    // Empties the list; false when the file could not be written.
    bool clear();

private:
    TextStore& store_;
    FieldSplitter& splitter_;
    MessageBox& messages_;
    std::string file_;
};

} // namespace zarnu
