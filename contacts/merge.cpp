// Contacts into a book that exists: the book's one merge, two-way (there is
// no base), entry by entry, each person found by the one matcher of people
// (core's PeopleMatcher, many to one).

#include "contacts/detail.hpp"
#include "contacts/import.hpp"

namespace zarnu::contacts {

// The matcher is built once over the book, and merge_one tells it of each row added or changed, so
// it keeps step. `incoming` must be another table than `book`, which grows during the loop.
MergeReport merge_into(EntryTable& book, const EntryTable& incoming, const MergeRules& rules)
{
    MergeReport report;
    PeopleMatcher people(book, rules, PeopleMatcher::Mode::ManyToOne);
    for (const Entry& in : incoming) merge_one(book, people, in, rules, report);
    return report;
}

// Leaves the book alone, adds a row or changes one, and returns which it was with the row's index;
// a merge also returns the entry as it stood before.
MergeStep merge_one(EntryTable& book, PeopleMatcher& people, const Entry& in, const MergeRules& rules,
                    MergeReport& report)
{
    const std::string& name = in.fields[0];
    const auto note = [&](const std::string& line) { report.note(line); };
    const PeopleMatcher::Match match = people.find(in);
    if (match.sameContent) {
        ++report.duplicates;
        note(name + ": already in the book, not added again");
        return {MergeStep::Kind::There, *match.row};
    }
    if (!match.row) {
        book.push_back(in);
        // Told after push_back, when the new row has its index.
        people.added(book.size() - 1);
        ++report.added;
        if (match.clashing) {
            const std::vector<std::string> clashes = clashes_between(book[*match.clashing], in, rules);
            std::string line = name + ": added beside the entry of that name, whose values differ:";
            for (std::size_t i = 0; i < clashes.size(); ++i) line += (i ? "; " : " ") + clashes[i];
            note(line);
        }
        return {MergeStep::Kind::Added, book.size() - 1};
    }
    const std::size_t into = *match.row;
    // A copy, since the row is overwritten below and the old entry is still needed for the
    // matcher, the report and the returned step.
    const Entry before = book[into];
    const FieldMerge m = merge_pair(before, in, rules);
    if (m.entry == before) {
        ++report.duplicates;
        note(name + ": already in the book, not added again");
        return {MergeStep::Kind::There, into};
    }
    book[into] = m.entry;
    people.changed(into, before);
    ++report.merged;
    std::string line = name + ": merged into the entry already there:";
    bool first = true;
    // The name, which already opens the line, and the last field are passed over.
    for (std::size_t k = 1; k + 1 < kEntryFields; ++k)
        if (before.fields[k] != m.entry.fields[k]) {
            line += (first ? " " : ", ") + m.entry.fields[k];
            first = false;
        }
    for (const std::string& c : m.clashes) {
        line += (first ? " " : "; ") + std::string("in the notes: ") + c;
        first = false;
    }
    note(line);
    return {MergeStep::Kind::Merged, into, before};
}

} // namespace zarnu::contacts
