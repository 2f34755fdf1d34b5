/*
 * Turns an entry into one run of bytes and back, each field as a length followed by its text, and
 * keeps many such runs end to end in large blocks. PackedEntries packs an entry on its way in and
 * unpacks it on each read, while the string store under it knows only bytes. The store's three
 * index vectors hold the block, offset and size of each string, so they must grow and shrink
 * together.
 */
#include "core/packed.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zarnu {

namespace {

// A field's length as a variable-length number, one more than the length
// (0 is "(None Entered)"), seven bits a byte.
void put_length(std::string& out, std::size_t n)
{
    while (n >= 0x80) {
        out += static_cast<char>(0x80 | (n & 0x7F));
        n >>= 7;
    }
    out += static_cast<char>(n);
}

// Leaves `at` just past the number read. The lowest seven bits come first: a field of 199 bytes
// has its length written as 200, the bytes C8 01, read back as 72 + (1 << 7).
std::size_t take_length(std::string_view in, std::size_t& at)
{
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        // Nine bytes (63 bits) are the most a number may take, which keeps the shift within a
        // 64-bit size_t.
        if (at >= in.size() || shift > 56) throw std::invalid_argument("not a packed entry");
        const auto b = static_cast<unsigned char>(in[at++]);
        n |= std::size_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return n;
    }
}

} // namespace

std::string pack_entry(const Entry& e)
{
    std::size_t size = 0;
    for (const std::string& f : e.fields) size += f.size() + 2;
    std::string out;
    out.reserve(size);
    for (const std::string& f : e.fields) {
        if (f == kNoneEntered) {
            put_length(out, 0);
            continue;
        }
        put_length(out, f.size() + 1);
        out += f;
    }
    return out;
}

Entry unpack_entry(std::string_view packed)
{
    Entry e;
    std::size_t at = 0;
    for (std::string& f : e.fields) {
        const std::size_t n = take_length(packed, at);
        if (n == 0) {
            f = kNoneEntered;
            continue;
        }
        // `at` never passes the end, so the subtraction cannot wrap.
        if (n - 1 > packed.size() - at) throw std::invalid_argument("not a packed entry");
        f.assign(packed.substr(at, n - 1));
        at += n - 1;
    }
    if (at != packed.size()) throw std::invalid_argument("not a packed entry");
    return e;
}

PackedEntry PackedEntry::of_packed(std::string_view packed)
{
    PackedEntry e;
    (void)unpack_entry(packed); // no bytes but a packed entry's
    e.bytes_.assign(packed);
    return e;
}

std::size_t PackedStrings::add(std::string_view s)
{
    if (s.size() > std::numeric_limits<std::uint32_t>::max() || size() == std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("more packed text than one block holds");
    // A block is filled only up to its reserved capacity, so appending never reallocates it and
    // earlier strings stay where they are.
    if (blocks_.empty() || blocks_.back().size() + s.size() > std::max(kBlock, blocks_.back().capacity())) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlock, s.size()));
    }
    std::string& last = blocks_.back();
    block_.push_back(static_cast<std::uint32_t>(blocks_.size() - 1));
    at_.push_back(static_cast<std::uint32_t>(last.size()));
    size_.push_back(static_cast<std::uint32_t>(s.size()));
    last += s;
    return at_.size() - 1;
}

void PackedStrings::set(std::size_t i, std::string_view s)
{
    if (s.size() <= size_[i]) { // in place, where it fits
        blocks_[block_[i]].replace(at_[i], s.size(), s);
        size_[i] = static_cast<std::uint32_t>(s.size());
        return;
    }
    // add() gives the longer string an index of its own at the end; its place is copied to `i` and
    // that index dropped, so size() is unchanged.
    add(s);
    block_[i] = block_.back();
    at_[i] = at_.back();
    size_[i] = size_.back();
    block_.pop_back();
    at_.pop_back();
    size_.pop_back();
}

void PackedStrings::pop_back()
{
    std::string& last = blocks_[block_.back()];
    // Bytes are given back only when this string ends the last block. If set() has moved an
    // earlier string behind it, cutting here would lose that one.
    if (block_.back() + 1 == blocks_.size() && at_.back() + size_.back() == last.size()) last.resize(at_.back());
    if (last.empty() && block_.back() + 1 == blocks_.size()) blocks_.pop_back();
    block_.pop_back();
    at_.pop_back();
    size_.pop_back();
}

void PackedStrings::clear()
{
    blocks_.clear();
    block_.clear();
    at_.clear();
    size_.clear();
}

PackedEntries::PackedEntries(const EntryTable& table)
{
    for (const Entry& e : table) push_back(e);
}

const Entry& PackedEntries::row(std::size_t i, Entry& scratch) const
{
    scratch = unpack_entry(packed_[i]);
    return scratch;
}

EntryTable PackedEntries::table() const
{
    EntryTable out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

// Comparing bytes is enough, since equal entries always pack to equal bytes.
bool PackedEntries::operator==(const PackedEntries& other) const
{
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (packed(i) != other.packed(i)) return false;
    return true;
}

} // namespace zarnu
