#pragma once
// Texts kept in memory in place of files. A save can be made to fail, as a
// full disk would, and watched before it lands.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/text_store.hpp"

namespace zarnu::test {

class MemoryStore : public TextStore {
    class Held : public Hold {
    public:
        explicit Held(int& count) : count_(count) { ++count_; }
        ~Held() override { --count_; }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        int& count_;
    };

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
        savedHeld.push_back(heldNow > 0);
    }
    // The book lock: counted, and refused while another program is said to
    // keep it.
    std::unique_ptr<Hold> hold(const std::string& path) override
    {
        if (busy) throw TextStoreError("Another program is changing it.");
        holdsTaken.push_back(path);
        return std::make_unique<Held>(heldNow);
    }
    int heldNow = 0;
    bool busy = false;
    std::vector<std::string> holdsTaken;
    std::vector<bool> savedHeld; // for each save, whether the lock was held
    std::map<std::string, std::string> files;
    std::map<std::string, Readers> readersOf; // as the last save of each asked
    bool full = false;
    std::function<void(const std::string&, const std::string&)> onSave;
};

} // namespace zarnu::test
