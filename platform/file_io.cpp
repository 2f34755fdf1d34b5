#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"
#include "core/fnv.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <vector>
#include <cctype>


namespace zarnu {
namespace {

using namespace file_io_detail;



// The check that ends a temporary's name: a file merely named like one
// (".zt1a2b3c4d.mydata") is never taken for a save's own.
std::string name_check(std::string_view stem)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(fnv1a_32(stem) & 0xffffu) ^ 0x5a17u);
    return std::string(".") + hex;
}

std::string random_letters()
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One device a thread: opening it again at every save costs more than
    // the letters.
    thread_local std::random_device random;
    std::string letters;
    for (int i = 0; i < 6; ++i) letters += kChars[random() % (sizeof kChars - 1)];
    return letters;
}

// Six random letters and digits, then the check, in place of the XXXXXX at
// the end of `tmpl`; opened exclusively, so that no other file is taken.
int make_temp(std::string& tmpl)
{
    if (tmpl.size() < 6 || tmpl.compare(tmpl.size() - 6, 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    const std::string base = tmpl.substr(0, tmpl.size() - 6);
    const auto slash = base.find_last_of(kSlashes);
    const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    const std::string prefix = base.substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + temporary_name(prefix, random_letters());
        const int fd = open_new(name);
        if (fd >= 0 || errno != EEXIST) {
            if (fd >= 0) tmpl = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string temporary_name(const std::string& prefix, const std::string& random)
{
    return prefix + random + name_check(prefix + random);
}

bool is_own_temporary(const std::string& name, const std::string& prefix)
{
    constexpr std::size_t kRandom = 6, kCheck = 5;
    if (name.size() != prefix.size() + kRandom + kCheck || name.rfind(prefix, 0) != 0) return false;
    const std::string stem = name.substr(0, prefix.size() + kRandom);
    for (std::size_t i = prefix.size(); i < stem.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(stem[i]))) return false;
    return name.compare(stem.size(), kCheck, name_check(stem)) == 0;
}

long WriteSink::write(int fd, const char* data, std::size_t n)
{
    return os_write(fd, data, n);
}

int WriteSink::createTemporary(std::string& tmpl)
{
    return make_temp(tmpl);
}

WriteSink& default_write_sink()
{
    static WriteSink sink;
    return sink;
}

std::string read_file(const std::string& path, std::size_t max_bytes)
{
    std::error_code ec;
    const auto p = fs_path(path);
    // A FIFO or a device (`<(...)`, /dev/stdin) is read as a file is.
    const auto status = std::filesystem::status(p, ec);
    if (!std::filesystem::exists(status)) throw StoreError("There is no file of that name.");
    if (std::filesystem::is_directory(status)) throw StoreError("That is a folder, not a file.");
    std::ifstream in(p, std::ios::binary);
    if (!in) throw StoreError(describe("Cannot open", path, errno));
    std::string data;
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(p, ec);
        if (!ec) data.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, max_bytes)) + 1);
    }
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        data.append(buf, static_cast<std::size_t>(in.gcount()));
        if (data.size() > max_bytes) throw StoreError("The file is too large.");
    }
    if (in.bad()) throw StoreError(describe("Cannot read", path, errno));
    return data;
}

void write_own_file_atomically(const std::string& path, std::string_view data, WriteSink& sink)
{
    check_own_plain_file(path);
    write_file_atomically(path, data, sink, Readers::OwnerOnly);
}


std::string temporary_prefix(const std::string& path)
{
    // FNV-1a of the file name: eight hex digits, whatever its length.
    const std::uint32_t h = fnv1a_32(utf8_of(fs_path(path).filename()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
    return std::string(".zt") + hex + ".";
}

namespace {

// A temporary younger than this is never taken for stale: its save may have
// made it an instant ago and not yet locked it.
constexpr auto kStaleAfter = std::chrono::seconds(5);

// Removes what earlier saves of this file left when they were killed: the
// temporaries of its prefix (empty: of any file's) that are old enough and
// that no save holds locked.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix)
{
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::size_t prefixSize = temporary_prefix("x").size();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = utf8_of(entry.path().filename());
        const std::string own = prefix.empty() ? name.substr(0, std::min(prefixSize, name.size())) : prefix;
        if (own.rfind(".zt", 0) != 0 || !is_own_temporary(name, own)) continue;
        std::error_code e2;
        if (!entry.is_regular_file(e2) || entry.is_symlink(e2)) continue;
        const auto written = entry.last_write_time(e2);
        if (e2 || now - written < kStaleAfter) continue;
        remove_if_stale_and_free(entry.path());
    }
}

} // namespace

namespace {

// Whether the file at `path` holds `expect` now (no expect: there is none).
bool holds(const std::string& path, const std::optional<std::string>& expect)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(fs_path(path), ec);
    if (!expect) return !exists && !ec;
    if (!exists) return false;
    try {
        // A file grown past what was read is changed: no need to read it all.
        return read_regular_file(path, expect->size()) == *expect;
    } catch (const StoreError&) {
        return false; // gone, grown, or no longer a regular file
    }
}

bool save(const std::string& requested, std::string_view data, WriteSink& sink, Readers readers,
          const std::optional<std::string>* expect);

} // namespace

bool change_file_if_unchanged(const std::string& path, const std::optional<std::string>& expect,
                              const std::optional<std::string>& text, Readers readers)
{
    // One already changed is left at once, with nothing written; the look
    // is made again, as closely as the system allows, at the rename.
    if (!holds(path, expect)) return false;
    if (text) return save(path, *text, default_write_sink(), readers, &expect);
    if (!expect) return true; // no file, and none wanted
    return remove_if_unchanged(path, *expect);
}

namespace file_io_detail {

std::string aside_name(const std::string& path)
{
    const auto target = fs_path(path);
    const std::string name = temporary_name(temporary_prefix(path), random_letters());
    return utf8_of(target.parent_path().empty() ? fs_path(name) : target.parent_path() / fs_path(name));
}

} // namespace file_io_detail

void remove_stale_save_temporaries(const std::string& folder)
{
    remove_stale_temporaries(fs_path(folder), {});
}

namespace file_io_detail {

void write_all(int fd, std::string_view data, WriteSink& sink, const std::function<void(int)>& fail)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const long n = sink.write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) fail(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
}

} // namespace file_io_detail

namespace {

// The fallback for a folder the user cannot write: the file itself is
// rewritten. Not atomic, so used only when no temporary can be made.
bool rewrite_in_place(const std::string& path, std::string_view data, WriteSink& sink)
{
    const int fd = open_for_rewrite(path);
    if (fd < 0) return false;
    // The room for the new text is taken first, so that a full disk refuses
    // the save with the old text whole; the new text is then written over
    // the old from the start, and only the old text's tail is cut.
    if (const int err = reserve(fd, data.size()); err != 0) {
        os_close(fd);
        throw StoreError(describe("Cannot write", path, err));
    }
    auto fail = [&](int err) {
        os_close(fd);
        throw StoreError(describe("Cannot write", path, err) + " (the file was being rewritten in place and may be damaged)");
    };
    write_all(fd, data, sink, fail);
    if (const int err = cut_to(fd, data.size()); err != 0) fail(err);
    if (os_sync(fd) != 0) fail(errno);
    if (os_close(fd) != 0) throw StoreError(describe("Cannot write", path, errno));
    return true;
}

} // namespace

void write_file_atomically(const std::string& requested, std::string_view data, WriteSink& sink, Readers readers)
{
    save(requested, data, sink, readers, nullptr);
}

namespace {

// A save; with `expect`, one that puts its text in place only while the
// file still holds *expect (see change_file_if_unchanged): false when not.
bool save(const std::string& requested, std::string_view data, WriteSink& sink, Readers readers,
          const std::optional<std::string>* expect)
{
    if (requested.empty()) throw StoreError("No file name was given");
    const std::string path = resolve_links(requested);
    // A change that waits on what the file holds is made to regular files
    // alone: a FIFO or a device put in its place is another program's.
    if (!expect && write_into_special_file(path, requested, data, sink)) return true;
    if (is_read_only(path)) throw StoreError("The file \"" + requested + "\" is read-only.");
    const auto target = fs_path(path);
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = temporary_prefix(path);
    // A change to one file of a folder of many (a card of a vdir) leaves
    // the folder's listing to its caller, once a run: listed at every card,
    // a folder of thousands would be read thousands of times.
    if (!expect) remove_stale_temporaries(folder, prefix);
    std::string tmp = utf8_of(folder / fs_path(prefix + "XXXXXX"));

    const int fd = sink.createTemporary(tmp);
    if (fd < 0) {
        const int err = errno;
        // Only a folder that refuses a new file for want of permission falls
        // back on the rewrite in place; a full disk, no free inode or too
        // many open files refuse the save and leave the file as it was.
        // There the last look is all the check there can be.
        std::error_code ec;
        if ((err == EACCES || err == EPERM) && std::filesystem::is_regular_file(target, ec)) {
            if (expect && !holds(path, *expect)) return false;
            if (rewrite_in_place(path, data, sink)) return true;
        }
        throw StoreError(describe("Cannot write", requested, err));
    }
    // Marks the temporary as live, so that no other save takes it for stale.
    mark_live(fd);

    auto fail = [&](int err) {
        os_close(fd);
        os_unlink(tmp);
        throw StoreError(describe("Cannot write", requested, err));
    };
    write_all(fd, data, sink, fail);
    keep_owner_and_mode(fd, path, readers);
    if (os_sync(fd) != 0) fail(errno);
    if (expect) {
        if (!put_in_place_if_unchanged(fd, tmp, path, requested, *expect)) return false;
    } else {
        put_in_place(fd, tmp, path, requested);
    }
    sync_folder(folder);
    return true;
}

} // namespace

} // namespace zarnu
