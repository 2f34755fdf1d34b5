#include "platform/support_files.hpp"

#include "core/book.hpp"
#include "core/cipher.hpp"

namespace zarnu {

namespace {

// The list joined, its oldest groups (a name, a pair) dropped first while
// the text would be too long to be split again; the newest group stays.
std::string join_dropping_oldest(std::vector<std::string>& elements, std::size_t group)
{
    std::string text = join_fields(elements);
    while (elements.size() > group && !fits_split_limit(text)) {
        elements.erase(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(group));
        text = join_fields(elements);
    }
    return text;
}

} // namespace

UserNameHistory::UserNameHistory(TextStore& store, FieldSplitter& splitter, std::string file)
    : store_(store), splitter_(splitter), file_(std::move(file))
{
}

std::optional<std::vector<std::string>> UserNameHistory::load() const
{
    std::string text;
    try {
        text = store_.load(file_);
    } catch (const TextStoreError&) {
        return std::nullopt;
    }
    auto names = splitter_.split(text);
    return names ? std::move(*names) : std::vector<std::string>{};
}

void UserNameHistory::append(const std::string& name)
{
    std::vector<std::string> names;
    try {
        const std::string text = store_.load(file_);
        if (!text.empty())
            if (auto old = split_fields(text)) names = std::move(*old);
    } catch (const TextStoreError&) {
    }
    names.push_back(name);
    std::string text = join_dropping_oldest(names, 1);
    try {
        store_.save(file_, text);
    } catch (const TextStoreError&) {
    }
}

bool UserNameHistory::clear()
{
    try {
        store_.save(file_, "");
        return true;
    } catch (const TextStoreError&) {
        return false;
    }
}

RecentBooks::RecentBooks(TextStore& store, FieldSplitter& splitter, MessageBox& messages, std::string file)
    : store_(store), splitter_(splitter), messages_(messages), file_(std::move(file))
{
}

std::vector<RecentBook> RecentBooks::load() const
{
    std::string text;
    try {
        text = store_.load(file_);
    } catch (const TextStoreError&) {
        return {};
    }
    if (decipher_text(text, messages_, EmptyText::Silent) == TextCipherResult::Failed) return {};
    const auto elements = splitter_.split(text);
    std::vector<RecentBook> out;
    if (!elements) return out;
    for (std::size_t i = 0; i + 1 < elements->size(); i += 2) out.push_back({(*elements)[i], (*elements)[i + 1]});
    return out;
}

void RecentBooks::record(const RecentBook& book)
{
    if (!is_storable_field(book.title) || !is_storable_field(book.path)) return;
    std::vector<std::string> elements;
    try {
        std::string text = store_.load(file_);
        if (decipher_text(text, messages_, EmptyText::Silent) == TextCipherResult::Ok)
            if (auto old = split_fields(text)) elements = std::move(*old);
    } catch (const TextStoreError&) {
    }
    elements.push_back(book.title);
    elements.push_back(book.path);
    std::string text = join_dropping_oldest(elements, 2);
    if (!fits_split_limit(text)) return;
    if (encipher_text(text, messages_) != TextCipherResult::Ok) return; // never saved plain
    try {
        store_.save(file_, text);
    } catch (const TextStoreError&) {
    }
}

bool RecentBooks::clear()
{
    try {
        store_.save(file_, ""); // the empty list is stored without ciphering
        return true;
    } catch (const TextStoreError&) {
        return false;
    }
}

} // namespace zarnu
