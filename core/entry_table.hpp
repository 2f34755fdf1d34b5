/*
 * A sequence container that owns each element through a unique_ptr in a vector and hides that
 * pointer: access and iterators hand out the element itself. Copying clones the elements, while
 * moving, swapping, inserting and erasing only pass pointers along. A reference to an element
 * therefore outlives growth of the vector and edits to other rows, but iterators follow the
 * vector's own invalidation rules. Every insertion makes a new block, so no slot is null, and
 * access relies on that without checking.
 */
#pragma once
// The rows of a phone book, in order. Each entry lives in a block of its
// own, so that removing or inserting a row moves pointers, not the ten
// strings of every later entry: an edit costs the same in a book of
// thousands as in a book of ten. Otherwise it reads as a vector of entries.
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace zarnu {

template <class E>
class BasicEntryTable {
    using Slots = std::vector<std::unique_ptr<E>>;

    // Wraps the vector's iterator so that algorithms see E and not unique_ptr. The const form has
    // to yield const E& itself, because a const unique_ptr still gives access to a mutable E.
    template <bool Const>
    class Iter {
        using Base = std::conditional_t<Const, typename Slots::const_iterator, typename Slots::iterator>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const E&, E&>;
        using pointer = std::conditional_t<Const, const E*, E*>;

        Iter() = default;
        explicit Iter(Base at) : at_(at) {}
        // A mutable iterator converts to a const one, as a vector's does.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : at_(other.base()) {}

        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        reference operator[](difference_type n) const { return *at_[n]; }
        Iter& operator++() { ++at_; return *this; }
        Iter operator++(int) { Iter was = *this; ++at_; return was; }
        Iter& operator--() { --at_; return *this; }
        Iter operator--(int) { Iter was = *this; --at_; return was; }
        Iter& operator+=(difference_type n) { at_ += n; return *this; }
        Iter& operator-=(difference_type n) { at_ -= n; return *this; }
        friend Iter operator+(Iter i, difference_type n) { return i += n; }
        friend Iter operator+(difference_type n, Iter i) { return i += n; }
        friend Iter operator-(Iter i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return a.at_ - b.at_; }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.at_ <=> b.at_; }
        // The position in the vector, which the table's insert and erase need.
        Base base() const { return at_; }

    private:
        Base at_{};
    };

public:
    using value_type = E;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = E&;
    using const_reference = const E&;
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    BasicEntryTable() = default;
    BasicEntryTable(std::initializer_list<E> entries)
    {
        reserve(entries.size());
        for (const E& e : entries) push_back(e);
    }
    // A unique_ptr cannot be copied, so the copy is written out: push_back takes each entry by
    // value and gives it its own block, and the two tables share nothing.
    BasicEntryTable(const BasicEntryTable& other)
    {
        reserve(other.size());
        for (const E& e : other) push_back(e);
    }
    BasicEntryTable& operator=(const BasicEntryTable& other)
    {
        if (this != &other) {
            // The copy is complete before this table changes, so an exception while copying leaves
            // the old rows in place. After the swap they are destroyed with the local.
            BasicEntryTable copy(other);
            swap(copy);
        }
        return *this;
    }
    // Declared because the copy operations above would otherwise suppress the implicit moves.
    // Entries keep their addresses when the table moves.
    BasicEntryTable(BasicEntryTable&&) noexcept = default;
    BasicEntryTable& operator=(BasicEntryTable&&) noexcept = default;
    ~BasicEntryTable() = default;

    size_type size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    void reserve(size_type n) { slots_.reserve(n); }
    void clear() { slots_.clear(); }
    void swap(BasicEntryTable& other) noexcept { slots_.swap(other.slots_); }

    // The index must be below size(); at() is the form that checks and throws.
    E& operator[](size_type i) { return *slots_[i]; }
    const E& operator[](size_type i) const { return *slots_[i]; }
    E& at(size_type i) { return *slots_.at(i); }
    const E& at(size_type i) const { return *slots_.at(i); }
    E& front() { return *slots_.front(); }
    const E& front() const { return *slots_.front(); }
    E& back() { return *slots_.back(); }
    const E& back() const { return *slots_.back(); }

    iterator begin() { return iterator(slots_.begin()); }
    iterator end() { return iterator(slots_.end()); }
    const_iterator begin() const { return const_iterator(slots_.begin()); }
    const_iterator end() const { return const_iterator(slots_.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Taking the entry by value makes it fine to push a row of this same table, as the copy exists
    // before the vector grows.
    void push_back(E e) { slots_.push_back(std::make_unique<E>(std::move(e))); }
    template <class... Args>
    E& emplace_back(Args&&... args)
    {
        slots_.push_back(std::make_unique<E>(std::forward<Args>(args)...));
        return back();
    }
    iterator insert(const_iterator at, E e)
    {
        // Inserts before the given position. The vector may reallocate, so callers go on with the
        // returned iterator and not the one they passed.
        return iterator(slots_.insert(at.base(), std::make_unique<E>(std::move(e))));
    }
    // Returns the position of the row after the erased one, from which a loop that erases has to
    // continue.
    iterator erase(const_iterator at) { return iterator(slots_.erase(at.base())); }
    iterator erase(const_iterator first, const_iterator last) { return iterator(slots_.erase(first.base(), last.base())); }

    // Compares the entries by value and in order. Comparing the slots themselves would compare
    // addresses and find a table different from its own copy.
    friend bool operator==(const BasicEntryTable& a, const BasicEntryTable& b)
    {
        if (a.size() != b.size()) return false;
        for (size_type i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    Slots slots_;
};

} // namespace zarnu
