// The book's own JSON export read back: each entry as the book held it, so
// that a book exported and imported again is the same book.
#include <nlohmann/json.hpp>

#include "contacts/detail.hpp"

namespace zarnu::contacts::detail {

namespace {

// A book's export is far smaller: a book holds 32,766 characters.
constexpr std::size_t kMaxExportBytes = 4u << 20;

std::string_view skip_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

Contact stored_entry(const nlohmann::json& j, const std::string& where)
{
    if (!j.is_object()) throw ImportError(where + ": it is not an object of the entry's fields");
    Contact c;
    c.where = where;
    Entry e;
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        const auto it = j.find(kJsonKeys[k]);
        if (it == j.end() || it->is_null()) continue; // an entry file's notes, when it has none
        if (!it->is_string()) throw ImportError(where + ": \"" + kJsonKeys[k] + "\" is not text");
        e.fields[k] = it->get<std::string>();
        hold(c, e.fields[k].size());
    }
    c.stored = std::move(e);
    return c;
}

} // namespace

bool looks_like_book_json(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || text.front() != '{') return false;
    const std::string_view start = text.substr(0, 64u << 10);
    return start.find("\"entries\"") != std::string_view::npos || start.find("\"home_phone\"") != std::string_view::npos;
}

Reading read_book_json(std::string_view text, std::size_t max, const ContactSink* sink)
{
    if (text.size() > kMaxExportBytes)
        throw ImportError("a JSON file larger than " + std::to_string(kMaxExportBytes >> 20) +
                          " MiB, more than any phone book's export; nothing was written");
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ImportError("the JSON export is damaged or cut short: it stops being JSON at byte " +
                          std::to_string(e.byte) + "; nothing was written");
    }
    Reading out;
    const auto take = [&](Contact&& c) {
        if (sink) (*sink)(std::move(c));
        else out.contacts.push_back(std::move(c));
    };
    if (!j.is_object()) throw ImportError("the JSON holds no phone book export (an object of \"entries\")");
    const auto entries = j.find("entries");
    if (entries == j.end()) {
        // One entry file's export.
        take(stored_entry(j, "the entry"));
        return out;
    }
    if (!entries->is_array()) throw ImportError("\"entries\" is not a list of entries");
    // Nothing is written for nothing read, as for every other format.
    if (entries->empty()) throw ImportError("the JSON export holds no entries, no contacts; nothing was written");
    std::size_t n = 0;
    for (const nlohmann::json& e : *entries) {
        if (n == max) too_many(max);
        take(stored_entry(e, "entry " + std::to_string(++n)));
    }
    return out;
}

} // namespace zarnu::contacts::detail
