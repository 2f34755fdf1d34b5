/*
 * Merges incoming entries into a book without losing a value of either side. For each incoming
 * entry the book's entries of the same name are tried in order: fit only judges whether the two
 * can be one contact, and fill then writes what is new. An entry that fits none is appended, so
 * later incoming entries are compared with it too. fill does not look for clashes itself, so fit
 * has to come first.
 */
#include <algorithm>
#include <array>
#include <set>

#include "contacts/detail.hpp"
#include "contacts/import.hpp"

namespace zarnu::contacts {

namespace detail {

namespace {

constexpr std::size_t Name = 0, Other = 4, Notes = 9;
constexpr std::array<const char*, kEntryFields> kFieldNames = {
    "Name", "Home Phone", "Mobile Phone", "Work Phone", "Other", "Home Fax", "Work Fax", "Home E-Mail",
    "Work E-Mail", "Misc / Notes"};

bool unset(const std::string& v) { return v.empty() || v == kNoneEntered; }

// The field is forgotten on purpose: a number the book has under Mobile Phone counts as known even
// when the other side has it under Home Phone.
std::set<std::string> values_of(const Entry& e)
{
    std::set<std::string> out;
    for (std::size_t k = 1; k < kEntryFields; ++k)
        if (!unset(e.fields[k])) out.insert(e.fields[k]);
    return out;
}

} // namespace

Fitting fit(const Entry& have, const Entry& in)
{
    const auto haveValues = values_of(have);
    const auto inValues = values_of(in);
    Fitting f;
    for (std::size_t k = 1; k < kEntryFields; ++k) {
        const std::string& v = in.fields[k];
        if (unset(v) || haveValues.count(v)) continue;
        // The entry's own value in that field, unknown to the contact: the
        // same field says two things.
        const std::string& mine = have.fields[k];
        // A taken field is no clash when the incoming entry has that value too, somewhere. With
        // Home Phone 1 in the book, an incoming Home Phone 2 and Mobile Phone 1 fit: 2 is new, 1
        // has only moved.
        if (!unset(mine) && !inValues.count(mine)) {
            std::string clash = std::string(kFieldNames[k]) + " " + v;
            clash += " (the entry has " + mine + ")";
            f.clash.push_back(std::move(clash));
            continue;
        }
        f.put.push_back(v);
    }
    // One clash outweighs any number of values that would fit. Same means that nothing is new, not
    // that the entries are equal: the book's may hold more.
    f.fit = !f.clash.empty() ? Fitting::Fit::Clashes : f.put.empty() ? Fitting::Fit::Same : Fitting::Fit::Fills;
    return f;
}

void fill(Entry& have, const Entry& in)
{
    // Taken once, before any field is written, so a new value that `in` holds in two fields is
    // written for both.
    const auto haveValues = values_of(have);
    for (std::size_t k = 1; k < kEntryFields; ++k) {
        const std::string& v = in.fields[k];
        if (unset(v) || haveValues.count(v)) continue;
        // Its own field first, then Other, then a line of the notes; a value already in the book's
        // entry is not overwritten.
        if (unset(have.fields[k])) have.fields[k] = v;
        else if (unset(have.fields[Other])) have.fields[Other] = v;
        else have.fields[Notes] = (unset(have.fields[Notes]) ? std::string() : have.fields[Notes] + "\r\n") + "Also: " + v;
    }
}

} // namespace detail

MergeReport merge_into(EntryTable& book, const EntryTable& incoming)
{
    using detail::Fitting;
    MergeReport report;
    for (const Entry& in : incoming) {
        const std::string& name = in.fields[detail::Name];
        // The first entry of that name it fits; the clashes of the others,
        // for the summary, when it fits none.
        Entry* into = nullptr;
        Fitting how;
        std::vector<std::string> clashes;
        for (Entry& have : book) {
            if (have.fields[detail::Name] != name) continue;
            Fitting f = detail::fit(have, in);
            if (f.fit == Fitting::Fit::Clashes) {
                clashes.insert(clashes.end(), f.clash.begin(), f.clash.end());
                continue;
            }
            // The pointer stays good because the book grows only in the branch where no entry was
            // found.
            into = &have;
            how = std::move(f);
            break;
        }
        if (!into) {
            book.push_back(in);
            ++report.added;
            if (!clashes.empty()) {
                std::string line = name + ": added beside the entry of that name, whose values differ:";
                for (std::size_t i = 0; i < clashes.size(); ++i) line += (i ? "; " : " ") + clashes[i];
                report.notices.push_back(line);
            }
            continue;
        }
        if (how.fit == Fitting::Fit::Same) {
            ++report.duplicates;
            report.notices.push_back(name + ": already in the book, not added again");
            continue;
        }
        detail::fill(*into, in);
        ++report.merged;
        std::string line = name + ": merged into the entry already there:";
        for (std::size_t i = 0; i < how.put.size(); ++i) line += (i ? ", " : " ") + how.put[i];
        report.notices.push_back(line);
    }
    return report;
}

} // namespace zarnu::contacts
