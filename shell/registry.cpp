/*
 * Keeps registry keys and string values behind one interface, with two backends: the Windows
 * registry under the current user's classes, and elsewhere a text file in the format of registry
 * exports. The file backend treats each change as lock, load, change and save; between
 * beginChanges and endChanges the changes gather in one loaded hive under one lock and are saved
 * together. Hive entries are found by lower-case path, while each key keeps the spelling it was
 * first given. The registry_access functions at the end join key and subkey and drop the backend's
 * result.
 */
#include "shell/registry.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/wide.hpp"
#include "platform/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zarnu {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kRootName = "HKEY_CLASSES_ROOT";
// The size limit handed to read_file when the hive is loaded: 16777216 bytes.
constexpr std::size_t kMaxHiveBytes = std::size_t{16} * 1024 * 1024;

// Folds A to Z only, so the bytes of other UTF-8 characters stay as they are. The result serves as
// the lookup key and is not what gets written to the file.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips backslashes at both ends but not inside: "\qdlfile\Shell\" becomes "qdlfile\Shell". A
// path of nothing but backslashes becomes empty, which the file backend refuses.
std::string normalize(std::string path)
{
    while (!path.empty() && path.back() == '\\') path.pop_back();
    while (!path.empty() && path.front() == '\\') path.erase(path.begin());
    return path;
}

bool needs_hex(const std::string& s)
{
    // Unsigned, because a UTF-8 byte from 0x80 up would be negative as a signed char and pass for
    // a control character.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A string value that a quoted line cannot carry (a line break or another
// control character in it) is written as registry export files write such
// values: hex(1), the UTF-16LE bytes of the text and its terminating null.
std::string hex_string(const std::string& s)
{
    std::u16string units;
    for (char32_t cp : to_u32(s)) {
        // Beyond 0xFFFF a character takes two units: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (cp >> 10));
            units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    units += u'\0';
    std::string out = "hex(1):";
    char buf[8];
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Low byte first, so a lone line feed with its null is written "0a,00,00,00". The longest
        // piece, a comma and "xx,xx", needs 7 of the 8 bytes with its terminator.
        std::snprintf(buf, sizeof buf, "%s%02x,%02x", i ? "," : "", units[i] & 0xFF, units[i] >> 8);
        out += buf;
    }
    return out;
}

// Reads back the list that hex_string writes, without its "hex(1):" prefix. `out` is set only when
// the whole list could be read.
bool unhex_string(const std::string& s, std::string& out)
{
    std::vector<unsigned> bytes;
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 2 > s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
            return false;
        // Both digits were checked above, so stoul cannot throw here.
        bytes.push_back(static_cast<unsigned>(std::stoul(s.substr(i, 2), nullptr, 16)));
        i += 2;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    if (bytes.size() % 2 != 0) return false;
    std::u32string text;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        char32_t u = bytes[k] | (bytes[k + 1] << 8);
        // The terminating null belongs to the stored form, not to the text.
        if (u == 0) break;
        if (u >= 0xD800 && u < 0xDC00 && k + 3 < bytes.size()) {
            const char32_t low = bytes[k + 2] | (bytes[k + 3] << 8);
            // The reverse of the split in hex_string: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra step of k skips the second unit.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            k += 2;
        }
        text += u;
    }
    out = to_utf8(text);
    return true;
}

// Puts a backslash before each backslash and quote, so C:\a is written "C:\\a"; unquote takes them
// out again.
std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Parses a quoted string at s[i]; i ends past the closing quote.
bool unquote(const std::string& s, std::size_t& i, std::string& out)
{
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '"') return true;
        if (c == '\\') {
            if (i >= s.size()) return false;
            // Whatever follows a backslash is taken as it stands, so an escaped quote does not end
            // the string.
            out += s[i++];
        } else {
            out += c;
        }
    }
    return false;
}

// Adds the key and the keys above it: "qdlfile\Shell\Open" also yields "qdlfile" and
// "qdlfile\Shell". Keys already there keep their values and their first spelling. The path must be
// normalized and not empty.
void add_with_parents(FileRegistry::Hive& hive, const std::string& path)
{
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = path.find('\\', pos);
        // At the last part `next` is npos, and substr then takes the whole path.
        const std::string prefix = path.substr(0, next);
        auto& key = hive[lower(prefix)];
        if (key.name.empty()) key.name = prefix;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
}

} // namespace

// Writes the header, then a section per key in the order of the lower-case paths. A key without
// values still gets its section line, so that it exists after the next load; the empty value name
// is written as @.
std::string FileRegistry::serialize(const Hive& hive)
{
    std::string out = std::string(kHeader) + "\r\n";
    for (const auto& [_, key] : hive) {
        out += "\r\n[" + std::string(kRootName) + "\\" + key.name + "]\r\n";
        for (const auto& [name, data] : key.values)
            out += (name.empty() ? std::string("@") : quote(name)) + "=" +
                   (needs_hex(data) ? hex_string(data) : quote(data)) + "\r\n";
    }
    return out;
}

// Strict: a line it does not understand fails the whole text, and `hive` may then be partly
// filled. Load answers that by setting the file aside.
bool FileRegistry::parse(const std::string& text, Hive& hive)
{
    hive.clear();
    std::size_t pos = 0;
    bool header = false;
    Key* current = nullptr;
    const std::string prefix = std::string(kRootName) + "\\";
    // With <= an empty text still gives one empty line, which fails the header check instead of
    // passing for an empty hive.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!header) {
            // An export saved as UTF-8 may begin with a byte order mark.
            if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            if (line != kHeader) return false;
            header = true;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return false;
            std::string path = line.substr(1, line.size() - 2);
            // Only keys below the classes root are accepted; the root alone lacks the backslash
            // and fails too.
            if (path.rfind(prefix, 0) != 0) return false;
            path = normalize(path.substr(prefix.size()));
            if (path.empty()) return false;
            add_with_parents(hive, path);
            current = &hive[lower(path)];
            continue;
        }
        // A value line before the first section belongs to no key.
        if (!current) return false;
        std::string name;
        std::size_t i = 0;
        if (line[0] == '@') {
            i = 1;
        } else if (!unquote(line, i, name)) {
            return false;
        }
        if (i >= line.size() || line[i] != '=') return false;
        ++i;
        std::string data;
        if (line.compare(i, 7, "hex(1):") == 0) {
            if (!unhex_string(line.substr(i + 7), data)) return false;
        } else if (!unquote(line, i, data) || i != line.size()) {
            // Nothing may follow the closing quote.
            return false;
        }
        // When a name comes twice under one key, the later line wins.
        current->values[name] = data;
    }
    return header;
}

namespace {

// Holds the hive's lock file locked, so that two programs starting at once
// take turns at each load-change-write instead of losing each other's keys.
class HiveLock {
public:
    explicit HiveLock(const std::string& hive)
    {
#ifndef _WIN32
        const std::filesystem::path p(std::u8string(hive.begin(), hive.end()));
        std::error_code ec;
        // The folder must be there first, or open cannot create the lock file in it.
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
        // A file of its own beside the hive: load may rename the hive, and a lock stays with the
        // opened file, not with its name. O_CLOEXEC keeps a program started meanwhile from holding
        // the lock on.
        fd_ = ::open((hive + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
#else
        (void)hive; // the Windows program uses the system registry, which locks itself
#endif
    }
    ~HiveLock()
    {
#ifndef _WIN32
        // Closing the descriptor releases the lock; the lock file itself stays.
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    // A copy would close the same descriptor twice.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

// A running batch: it holds the lock from before the load until after the save, so no other
// program using the lock can change the file in between.
struct FileRegistry::Batch {
    explicit Batch(const std::string& file) : lock(file) {}
    HiveLock lock;
    Hive hive;
    bool changed = false;
};

FileRegistry::FileRegistry(std::string file) : file_(std::move(file)) {}

// Defined here, where Batch is a complete type. A batch that was not ended is dropped without
// being saved.
FileRegistry::~FileRegistry() = default;

void FileRegistry::beginChanges()
{
    // A second begin joins the running batch, and the first end closes it for both.
    if (batch_) return;
    auto batch = std::make_unique<Batch>(file_);
    if (load(batch->hive)) batch_ = std::move(batch); // else each change tries on its own
}

bool FileRegistry::endChanges()
{
    if (!batch_) return true;
    // Saved only when something was to change, and before the reset that releases the lock.
    const bool saved = !batch_->changed || save(batch_->hive);
    batch_.reset();
    return saved;
}

// The hive of the running batch, or null outside one. Asking for it marks the batch as changed, so
// callers fetch it only in order to change it.
FileRegistry::Hive* FileRegistry::batchHive()
{
    if (!batch_) return nullptr;
    batch_->changed = true;
    return &batch_->hive;
}

// Fills `hive` from the file. A missing file gives an empty hive; one that cannot be read or
// parsed is renamed and also gives an empty hive. Callers hold the lock, since the rename changes
// the folder.
bool FileRegistry::load(Hive& hive) const
{
    std::error_code ec;
    const std::filesystem::path p(std::u8string(file_.begin(), file_.end()));
    if (!std::filesystem::exists(p, ec)) {
        hive.clear();
        // An error here means it is unknown whether the file exists; taking it for missing could
        // let the next save replace it.
        return !ec;
    }
    try {
        if (parse(read_file(file_, kMaxHiveBytes), hive)) return true;
    } catch (const StoreError&) {
    }
    // Set aside, not deleted, so that registration works again and nothing
    // of the old file is lost.
    const std::string aside = file_ + ".unreadable-" + std::to_string(std::time(nullptr));
    std::filesystem::rename(p, std::filesystem::path(std::u8string(aside.begin(), aside.end())), ec);
    // The old file is still in place, so the caller must not save over it.
    if (ec) return false;
    hive.clear();
    return true;
}

bool FileRegistry::save(const Hive& hive) const
{
    try {
        const std::filesystem::path p(std::u8string(file_.begin(), file_.end()));
        std::error_code ec;
        // The error code is not looked at: without the folder, the write below fails and gives
        // false.
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
        // The user's own file, never one a link planted there leads to.
        write_own_file_atomically(file_, serialize(hive));
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

// The root is ignored, as the file holds the classes root alone. Creating a key that exists
// changes nothing in it.
bool FileRegistry::createKey(RootKey, const std::string& path)
{
    const std::string key = normalize(path);
    // Inside a batch the lock must not be taken again: flock on a second descriptor would wait for
    // the batch's own lock without end.
    if (Hive* hive = batchHive()) {
        if (key.empty()) return false;
        add_with_parents(*hive, key);
        return true;
    }
    const HiveLock lock(file_);
    Hive hive;
    // The empty path is refused before load, which might otherwise set a file aside for nothing.
    if (key.empty() || !load(hive)) return false;
    add_with_parents(hive, key);
    return save(hive);
}

// Creates the key and its parents when missing, then adds or replaces the value. An empty name
// means the key's default value.
bool FileRegistry::setStringValue(RootKey, const std::string& path, const std::string& name,
                                  const std::string& data)
{
    const std::string key = normalize(path);
    if (Hive* hive = batchHive()) {
        if (key.empty()) return false;
        add_with_parents(*hive, key);
        (*hive)[lower(key)].values[name] = data;
        return true;
    }
    const HiveLock lock(file_);
    Hive hive;
    if (key.empty() || !load(hive)) return false;
    add_with_parents(hive, key);
    hive[lower(key)].values[name] = data;
    return save(hive);
}

namespace {

// False when the key has subkeys; a missing key is no error.
bool erase_leaf(FileRegistry::Hive& hive, const std::string& key)
{
    // `key` must be normalized and in lower case, as the hive's own keys are.
    const auto it = hive.find(key);
    if (it == hive.end()) return true;
    // Looks for the first entry from "key\" on, not simply the next one: "qdlfile-x" sorts between
    // "qdlfile" and "qdlfile\shell", as '-' comes before the backslash.
    const auto child = hive.lower_bound(key + "\\");
    if (child != hive.end() && child->first.rfind(key + "\\", 0) == 0) return false;
    hive.erase(it);
    return true;
}

} // namespace

bool FileRegistry::deleteKey(RootKey, const std::string& path)
{
    const std::string key = lower(normalize(path));
    if (key.empty()) return false;
    if (Hive* hive = batchHive()) return erase_leaf(*hive, key);
    const HiveLock lock(file_);
    Hive hive;
    if (!load(hive)) return false;
    // Nothing to delete, so the file is not written again.
    if (hive.find(key) == hive.end()) return true;
    return erase_leaf(hive, key) && save(hive);
}

std::string default_hive_file()
{
    // Beside each user's own support files.
    const std::string folder = user_data_folder();
    return program_file(folder.empty() ? std::string("./zarnu") : folder, "HKEY_CLASSES_ROOT.reg");
}

#ifdef _WIN32
namespace {
// The classes root as this user writes it: HKEY_CLASSES_ROOT shows the
// user's classes over the machine's, and writes through it go to the
// machine's, which a process that is not elevated may not change.
HKEY root_handle(RootKey) { return HKEY_CURRENT_USER; }
// Stripping the ends matters here too: the callers' ".qdl\" becomes "Software\Classes\.qdl".
std::wstring classes_path(const std::string& path) { return L"Software\\Classes\\" + wide_of(normalize(path)); }

} // namespace

// Each change is in the registry already, so there is nothing left to save or to fail.
bool Advapi32Registry::endChanges()
{
    // Explorer rereads the associations, so that the icons show at once.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
}

bool Advapi32Registry::createKey(RootKey root, const std::string& path)
{
    HKEY key = nullptr;
    // Opens the key when it exists and otherwise creates it with its parents; the handle is not
    // needed after that.
    if (RegCreateKeyExW(root_handle(root), classes_path(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool Advapi32Registry::setStringValue(RootKey root, const std::string& path, const std::string& name,
                                      const std::string& data)
{
    // "key\" names the key itself, as the callers write it.
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_handle(root), classes_path(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring value = wide_of(data);
    // The size is in bytes and includes the terminating null: "abc" counts (3 + 1) * 2 = 8.
    const LONG rc = RegSetValueExW(key, wide_of(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// As in the file backend, a key with subkeys is refused and a missing key counts as deleted.
bool Advapi32Registry::deleteKey(RootKey root, const std::string& path)
{
    const LONG rc = RegDeleteKeyW(root_handle(root), classes_path(path).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::unique_ptr<RegistryBackend> make_system_registry()
{
    return std::make_unique<Advapi32Registry>();
}
#else
std::unique_ptr<RegistryBackend> make_system_registry()
{
    return std::make_unique<FileRegistry>(default_hive_file());
}
#endif

namespace registry_access {

// The result is dropped here and below; a caller who needs it passes a backend that notes
// failures.
void CreateKey(RegistryBackend& reg, RootKey root, const std::string& keyPath, const std::string& subkey)
{
    (void)reg.createKey(root, subkey.empty() ? keyPath : keyPath + "\\" + subkey);
}

// An empty subkey leaves a closing backslash on the path, which the backends strip.
void SetStringValue(RegistryBackend& reg, RootKey root, const std::string& keyPath, const std::string& subkey,
                    const std::string& valueName, const std::string& data)
{
    (void)reg.setStringValue(root, keyPath + "\\" + subkey, valueName, data);
}

void DeleteKey(RegistryBackend& reg, RootKey root, const std::string& keyPath)
{
    (void)reg.deleteKey(root, keyPath);
}

} // namespace registry_access
} // namespace zarnu
