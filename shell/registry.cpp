#include "shell/registry.hpp"

#include <cstdlib>
#include <filesystem>

#include "platform/file_io.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zarnu {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kRootName = "HKEY_CLASSES_ROOT";
constexpr std::size_t kMaxHiveBytes = 16u * 1024u * 1024u;

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string normalize(std::string path)
{
    while (!path.empty() && path.back() == '\\') path.pop_back();
    while (!path.empty() && path.front() == '\\') path.erase(path.begin());
    return path;
}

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
            out += s[i++];
        } else {
            out += c;
        }
    }
    return false;
}

void add_with_parents(FileRegistry::Hive& hive, const std::string& path)
{
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = path.find('\\', pos);
        const std::string prefix = path.substr(0, next);
        auto& key = hive[lower(prefix)];
        if (key.name.empty()) key.name = prefix;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
}

} // namespace

std::string FileRegistry::serialize(const Hive& hive)
{
    std::string out = std::string(kHeader) + "\r\n";
    for (const auto& [_, key] : hive) {
        out += "\r\n[" + std::string(kRootName) + "\\" + key.name + "]\r\n";
        for (const auto& [name, data] : key.values)
            out += (name.empty() ? std::string("@") : quote(name)) + "=" + quote(data) + "\r\n";
    }
    return out;
}

bool FileRegistry::parse(const std::string& text, Hive& hive)
{
    hive.clear();
    std::size_t pos = 0;
    bool header = false;
    Key* current = nullptr;
    const std::string prefix = std::string(kRootName) + "\\";
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!header) {
            if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            if (line != kHeader) return false;
            header = true;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return false;
            std::string path = line.substr(1, line.size() - 2);
            if (path.rfind(prefix, 0) != 0) return false;
            path = normalize(path.substr(prefix.size()));
            if (path.empty()) return false;
            add_with_parents(hive, path);
            current = &hive[lower(path)];
            continue;
        }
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
        if (!unquote(line, i, data) || i != line.size()) return false;
        current->values[name] = data;
    }
    return header;
}

bool FileRegistry::load(Hive& hive) const
{
    std::error_code ec;
    const std::filesystem::path p(std::u8string(file_.begin(), file_.end()));
    if (!std::filesystem::exists(p, ec)) {
        hive.clear();
        return !ec;
    }
    try {
        return parse(read_file(file_, kMaxHiveBytes), hive);
    } catch (const StoreError&) {
        return false;
    }
}

bool FileRegistry::save(const Hive& hive) const
{
    try {
        const std::filesystem::path p(std::u8string(file_.begin(), file_.end()));
        std::error_code ec;
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
        write_file_atomically(file_, serialize(hive));
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool FileRegistry::createKey(RootKey, const std::string& path)
{
    const std::string key = normalize(path);
    Hive hive;
    if (key.empty() || !load(hive)) return false;
    add_with_parents(hive, key);
    return save(hive);
}

bool FileRegistry::setStringValue(RootKey, const std::string& path, const std::string& name,
                                  const std::string& data)
{
    const std::string key = normalize(path);
    Hive hive;
    if (key.empty() || !load(hive)) return false;
    add_with_parents(hive, key);
    hive[lower(key)].values[name] = data;
    return save(hive);
}

bool FileRegistry::deleteKey(RootKey, const std::string& path)
{
    const std::string key = lower(normalize(path));
    Hive hive;
    if (key.empty() || !load(hive)) return false;
    const auto it = hive.find(key);
    if (it == hive.end()) return true;
    const auto child = hive.lower_bound(key + "\\");
    if (child != hive.end() && child->first.rfind(key + "\\", 0) == 0) return false; // has subkeys
    hive.erase(it);
    return save(hive);
}

std::string default_hive_file()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        base = ".";
    }
    return base + "/zarnu/HKEY_CLASSES_ROOT.reg";
}

#ifdef _WIN32
namespace {
HKEY root_handle(RootKey) { return HKEY_CLASSES_ROOT; }
} // namespace

bool Advapi32Registry::createKey(RootKey root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyA(root_handle(root), normalize(path).c_str(), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool Advapi32Registry::setStringValue(RootKey root, const std::string& path, const std::string& name,
                                      const std::string& data)
{
    // "key\" names the key itself, as the callers write it.
    HKEY key = nullptr;
    if (RegCreateKeyA(root_handle(root), normalize(path).c_str(), &key) != ERROR_SUCCESS) return false;
    const LONG rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool Advapi32Registry::deleteKey(RootKey root, const std::string& path)
{
    const LONG rc = RegDeleteKeyA(root_handle(root), normalize(path).c_str());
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

void CreateKey(RegistryBackend& reg, RootKey root, const std::string& keyPath, const std::string& subkey)
{
    (void)reg.createKey(root, subkey.empty() ? keyPath : keyPath + "\\" + subkey);
}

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
