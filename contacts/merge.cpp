#include <algorithm>
#include <set>

#include "contacts/import.hpp"

namespace zarnu::contacts {

namespace {

constexpr std::size_t Name = 0, Other = 4, Notes = 9;

std::set<std::string> values_of(const Entry& e)
{
    std::set<std::string> out;
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (!e.fields[k].empty() && e.fields[k] != kNoneEntered) out.insert(e.fields[k]);
    return out;
}

} // namespace

MergeReport merge_into(EntryTable& book, const EntryTable& incoming)
{
    MergeReport report;
    for (const Entry& in : incoming) {
        const auto mine = values_of(in);
        bool done = false;
        for (Entry& have : book) {
            if (have.fields[Name] != in.fields[Name]) continue;
            const auto theirs = values_of(have);
            if (theirs == mine) {
                ++report.duplicates;
                report.notices.push_back(in.fields[Name] + ": already in the book, not added again");
                done = true;
                break;
            }
            if (std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end())) {
                // Only extra values: into the entry's free fields, the same
                // field where free, else Other, else the notes.
                std::vector<std::string> put;
                for (std::size_t k = 1; k < kEntryFields; ++k) {
                    const std::string& v = in.fields[k];
                    if (v.empty() || v == kNoneEntered || theirs.count(v)) continue;
                    auto freeField = [&](std::size_t f) { return have.fields[f].empty() || have.fields[f] == kNoneEntered; };
                    if (freeField(k)) {
                        have.fields[k] = v;
                    } else if (freeField(Other)) {
                        have.fields[Other] = v;
                    } else {
                        have.fields[Notes] = (freeField(Notes) ? std::string() : have.fields[Notes] + "\n") + "Also: " + v;
                    }
                    put.push_back(v);
                }
                ++report.merged;
                std::string line = in.fields[Name] + ": merged into the entry already there:";
                for (std::size_t i = 0; i < put.size(); ++i) line += (i ? ", " : " ") + put[i];
                report.notices.push_back(line);
                done = true;
                break;
            }
        }
        if (!done) {
            book.push_back(in);
            ++report.added;
        }
    }
    return report;
}

} // namespace zarnu::contacts
