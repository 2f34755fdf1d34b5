#pragma once
// The books of a set as the window program's save finds them: through the
// program's own store, planned by the set's planner, with a sync's status
// told of the moves first (set_books.hpp says what a save does with them).
#include <functional>
#include <optional>
#include <string>

#include "core/set_books.hpp"
#include "core/text_store.hpp"

namespace zarnu::contacts {

class StoredSetBooks : public SetBooks {
public:
    // A plain file read whole (nothing when there is none) and written
    // whole, atomically, readable by its owner alone (it throws
    // TextStoreError): the sync status beside the set's first book.
    struct PlainFiles {
        std::function<std::optional<std::string>(const std::string& path)> read;
        std::function<void(const std::string& path, const std::string& text)> write;
    };
    StoredSetBooks(TextStore& store, PlainFiles plain) : store_(store), plain_(std::move(plain)) {}

    std::unique_ptr<HeldSet> hold(const std::string& path, const BookHeader& header) override;

private:
    TextStore& store_;
    PlainFiles plain_;
};

} // namespace zarnu::contacts
