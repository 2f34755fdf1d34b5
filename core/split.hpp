#pragma once
// Field lists: texts joined by one separator, split again by split_text and
// the split service. Positions and counts are 16-bit, as the stored files
// were made by a reader with that limit: texts of 32,767 characters or more
// (after the closing separator is added) cannot be split.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.hpp"

namespace zarnu {

inline constexpr int kErrOverflow = 6;
inline constexpr int kErrOutOfMemory = 7;

// The standard description of a runtime error number.
std::string error_description(int number);

std::string join_fields(const std::vector<std::string>& fields, const std::string& sep = "~");

namespace split_mod {

// Appends the separator to `text` when it does not already end with it, then
// appends the elements to `elements`, raising `count` once for each. Returns 0,
// or the number of the error that stopped the split.
std::int16_t split_text(std::string& text, const std::string& separator,
                        std::vector<std::string>& elements, std::int16_t& count);

} // namespace split_mod

// True when the text would split without error.
bool fits_split_limit(const std::string& text, const std::string& sep = "~");

// An unsorted list with a current item, as the program's list boxes offer it.
class ItemList {
public:
    int ListCount() const { return static_cast<int>(items_.size()); }
    int ListIndex() const { return index_; }
    // Throws std::out_of_range outside -1 .. ListCount() - 1.
    void SetListIndex(int index);
    std::string Text() const { return index_ < 0 ? std::string() : items_[static_cast<std::size_t>(index_)]; }
    const std::string& List(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    void AddItem(std::string item) { items_.push_back(std::move(item)); }
    void Clear() { items_.clear(); index_ = -1; }
    const std::vector<std::string>& items() const { return items_; }

private:
    std::vector<std::string> items_;
    int index_ = -1;
};

struct TextBoxValue { std::string Text; };
struct LabelValue { std::string Caption; };

// The split service: one instance for the whole run.
class split_frm {
public:
    explicit split_frm(MessageBox& messages) : messages_(messages) {}

    TextBoxValue chaine_txt;
    TextBoxValue sep_txt{std::string(1, '~')};
    ItemList result_lst;
    LabelValue nb_elem_lbl;

    // Splits chaine_txt at sep_txt into result_lst. On failure shows the
    // error box and leaves result_lst and nb_elem_lbl as they were.
    void Spliti();

    // The callers' usual round: empty result_lst, put the text and "~" in
    // the input boxes, split. A failed split then leaves result_lst empty,
    // never holding another text's elements.
    void SplitFresh(const std::string& text);

    // Test seam: replaces split_text, so that error paths other than the
    // length limit can be provoked.
    using Splitter = std::function<std::int16_t(std::string&, const std::string&,
                                                std::vector<std::string>&, std::int16_t&)>;
    void setSplitter(Splitter splitter) { splitter_ = std::move(splitter); }

private:
    MessageBox& messages_;
    Splitter splitter_;
};

} // namespace zarnu
