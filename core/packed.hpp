#pragma once
// Entries and strings kept packed, for a writer that holds a whole address
// book at once (a sync of thousands of contacts): an entry's ten fields in
// one run of bytes, many runs in one block, unpacked when read. An entry
// of a name and nine unset fields takes a dozen bytes, not the ten
// strings' three hundred.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/book.hpp"
#include "core/merge.hpp"

namespace zarnu {

// An entry's fields as bytes and back, exactly: "(None Entered)" and the
// empty field stay apart, as every other byte of a field does.
std::string pack_entry(const Entry& e);
// Throws std::invalid_argument on bytes no pack_entry made.
Entry unpack_entry(std::string_view packed);

// One entry packed so.
class PackedEntry {
public:
    PackedEntry() : PackedEntry(Entry{}) {}
    PackedEntry(const Entry& e) : bytes_(pack_entry(e)) {} // NOLINT: an entry is one, packed
    static PackedEntry of_packed(std::string_view packed);
    Entry unpack() const { return unpack_entry(bytes_); }
    const std::string& bytes() const { return bytes_; }
    bool operator==(const PackedEntry&) const = default;

private:
    std::string bytes_;
};

// Strings one after another in blocks of a fixed size, each found by its
// index: a block is never moved once made, so that growing costs no copy
// of all the strings before (a string longer than a block has one of its
// own).
class PackedStrings {
public:
    std::size_t add(std::string_view s);
    std::string_view operator[](std::size_t i) const { return {blocks_[block_[i]].data() + at_[i], size_[i]}; }
    std::size_t size() const { return at_.size(); }
    // Replaces string `i`: in place when the new one is no longer, else it
    // is added at the end and the old bytes stay until clear().
    void set(std::size_t i, std::string_view s);
    void pop_back();
    void clear();

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::string> blocks_;
    std::vector<std::uint32_t> block_, at_, size_;
};

// A table of entries packed so, read as the matchers read a table.
class PackedEntries : public EntryRows {
public:
    PackedEntries() = default;
    explicit PackedEntries(const EntryTable& table);
    std::size_t size() const override { return packed_.size(); }
    bool empty() const { return packed_.size() == 0; }
    const Entry& row(std::size_t i, Entry& scratch) const override;
    Entry operator[](std::size_t i) const { return unpack_entry(packed_[i]); }
    std::string_view packed(std::size_t i) const { return packed_[i]; }
    void push_back(const Entry& e) { packed_.add(pack_entry(e)); }
    void set(std::size_t i, const Entry& e) { packed_.set(i, pack_entry(e)); }
    EntryTable table() const;
    bool operator==(const PackedEntries& other) const;

private:
    PackedStrings packed_;
};

} // namespace zarnu
