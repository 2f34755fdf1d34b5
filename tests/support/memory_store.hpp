#pragma once
// Texts kept in memory in place of files. A save can be made to fail, as a
// full disk would, and watched before it lands.
#include <functional>
#include <map>
#include <string>

#include "core/text_store.hpp"

namespace zarnu::test {

class MemoryStore : public TextStore {
public:
    std::string load(const std::string& path) override
    {
        const auto it = files.find(path);
        if (it == files.end()) throw TextStoreError("There is no file of that name.");
        return it->second;
    }
    void save(const std::string& path, const std::string& text, Readers readers) override
    {
        if (full) throw TextStoreError("The disk is full.");
        if (onSave) onSave(path, text);
        files[path] = text;
        readersOf[path] = readers;
    }
    std::map<std::string, std::string> files;
    std::map<std::string, Readers> readersOf; // as the last save of each asked
    bool full = false;
    std::function<void(const std::string&, const std::string&)> onSave;
};

} // namespace zarnu::test
