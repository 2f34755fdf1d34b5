// Contacts into a book that exists: the book's one merge, two-way (there is
// no base), entry by entry.
#include <unordered_map>

#include "contacts/detail.hpp"
#include "contacts/import.hpp"

namespace zarnu::contacts {

MergeReport merge_into(EntryTable& book, const EntryTable& incoming, const MergeRules& rules)
{
    MergeReport report;
    // The book's entries by their content and by their name, so that a
    // large import does not compare every pair.
    std::unordered_map<std::string, std::vector<std::size_t>> byContent, byName;
    for (std::size_t i = 0; i < book.size(); ++i) {
        byContent[entry_key(book[i])].push_back(i);
        byName[name_key(book[i].fields[0])].push_back(i);
    }
    const auto note = [&](std::string line) { report.note(std::move(line)); };
    for (const Entry& in : incoming) {
        const std::string& name = in.fields[0];
        const std::string key = entry_key(in);
        if (const auto it = byContent.find(key); it != byContent.end() && !it->second.empty()) {
            ++report.duplicates;
            note(name + ": already in the book, not added again");
            continue;
        }
        // The first entry of that name whose values do not clash is this
        // contact; the clashes of the others, for the summary, when none fits.
        std::optional<std::size_t> into;
        std::vector<std::string> clashes;
        if (const auto named = byName.find(name_key(name)); named != byName.end())
            for (const std::size_t i : named->second) {
                std::vector<std::string> c = clashes_between(book[i], in, rules);
                if (c.empty()) {
                    into = i;
                    break;
                }
                if (clashes.empty()) clashes = std::move(c);
            }
        if (!into) {
            byContent[key].push_back(book.size());
            byName[name_key(name)].push_back(book.size());
            book.push_back(in);
            ++report.added;
            if (!clashes.empty()) {
                std::string line = name + ": added beside the entry of that name, whose values differ:";
                for (std::size_t i = 0; i < clashes.size(); ++i) line += (i ? "; " : " ") + clashes[i];
                note(std::move(line));
            }
            continue;
        }
        const Entry before = book[*into];
        const FieldMerge m = merge_pair(before, in, rules);
        if (m.entry == before) {
            ++report.duplicates;
            note(name + ": already in the book, not added again");
            continue;
        }
        book[*into] = m.entry;
        byContent[entry_key(m.entry)].push_back(*into);
        ++report.merged;
        std::string line = name + ": merged into the entry already there:";
        bool first = true;
        for (std::size_t k = 1; k + 1 < kEntryFields; ++k)
            if (before.fields[k] != m.entry.fields[k]) {
                line += (first ? " " : ", ") + m.entry.fields[k];
                first = false;
            }
        for (const std::string& c : m.clashes) {
            line += (first ? " " : "; ") + std::string("in the notes: ") + c;
            first = false;
        }
        note(std::move(line));
    }
    return report;
}

} // namespace zarnu::contacts
