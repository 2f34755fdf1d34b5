#include "platform/support_files.hpp"

#include "core/book.hpp"
#include "core/field_file.hpp"

namespace zarnu {

namespace {

// The list with its oldest groups (a name, a pair) dropped first while its
// text would be too long to be split again; the newest group stays.
std::vector<std::string>& drop_oldest(std::vector<std::string>& elements, std::size_t group)
{
    while (elements.size() > group && !fits_split_limit(field_list_text(elements)))
        elements.erase(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(group));
    return elements;
}

} // namespace

UserNameHistory::UserNameHistory(TextStore& store, FieldSplitter& splitter, std::string file)
    : store_(store), splitter_(splitter), file_(std::move(file))
{
}

std::optional<std::vector<std::string>> UserNameHistory::load() const
{
    FieldFile file = read_field_file(store_, file_, Cipher::None, splitter_);
    if (file.problem == ReadProblem::Unreadable) return std::nullopt;
    if (file.problem == ReadProblem::Unsplittable) {
        splitter_.tell(file.splitError);
        return std::vector<std::string>{};
    }
    return std::move(file.fields);
}

void UserNameHistory::append(const std::string& name)
{
    FieldFile file = read_field_file(store_, file_, Cipher::None);
    std::vector<std::string> names;
    if (file.ok() && !file.text.empty()) names = std::move(file.fields);
    names.push_back(name);
    write_field_file(store_, file_, drop_oldest(names, 1), Cipher::None); // a convenience: no failure
}

bool UserNameHistory::clear()
{
    return write_field_file(store_, file_, {}, Cipher::None).ok();
}

RecentBooks::RecentBooks(TextStore& store, FieldSplitter& splitter, MessageBox& messages, std::string file)
    : store_(store), splitter_(splitter), messages_(messages), file_(std::move(file))
{
}

std::vector<RecentBook> RecentBooks::load() const
{
    const FieldFile file = read_field_file(store_, file_, Cipher::Shift, splitter_);
    if (file.problem == ReadProblem::Unsplittable) splitter_.tell(file.splitError);
    std::vector<RecentBook> out;
    if (!file.ok()) return out; // unreadable, empty or undecipherable: an empty list
    for (std::size_t i = 0; i + 1 < file.fields.size(); i += 2) out.push_back({file.fields[i], file.fields[i + 1]});
    return out;
}

void RecentBooks::record(const RecentBook& book)
{
    if (!is_storable_field(book.title) || !is_storable_field(book.path)) return;
    FieldFile file = read_field_file(store_, file_, Cipher::Shift);
    std::vector<std::string> elements;
    if (file.ok()) elements = std::move(file.fields);
    elements.push_back(book.title);
    elements.push_back(book.path);
    const WrittenFile written = write_field_file(store_, file_, drop_oldest(elements, 2), Cipher::Shift);
    tell_cipher_problem(messages_, written.problem); // never saved plain; a file not written is no failure
}

bool RecentBooks::clear()
{
    // The empty list is stored without ciphering.
    return write_field_file(store_, file_, {}, Cipher::None).ok();
}

} // namespace zarnu
