#pragma once
// The registry functions the file-type registration needs, behind a seam:
// the Windows registry where there is one, a registry export file elsewhere.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarnu {

enum class RootKey { ClassesRoot }; // HKEY_CLASSES_ROOT

// Each call reports success as the registry functions' return codes do; the
// routines that register ignore them, as the registry's own callers do, and
// RegisterProgramFileTypes counts them. An exception is a runtime error of
// the caller.
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    virtual bool createKey(RootKey root, const std::string& path) = 0;
    virtual bool setStringValue(RootKey root, const std::string& path, const std::string& name,
                                const std::string& data) = 0;
    // Deletes a key that has no subkeys; a missing key is no error.
    virtual bool deleteKey(RootKey root, const std::string& path) = 0;

    // The changes between these two are made in one go: a backend that
    // keeps its hive in a file writes it once, at the end, and says there
    // whether it could.
    virtual void beginChanges() {}
    virtual bool endChanges() { return true; }

protected:
    RegistryBackend() = default;
    RegistryBackend(const RegistryBackend&) = default;
    RegistryBackend& operator=(const RegistryBackend&) = default;
};

// Holds a backend's changes together for as long as it lives.
class RegistryChanges {
public:
    explicit RegistryChanges(RegistryBackend& reg) : reg_(reg) { reg_.beginChanges(); }
    ~RegistryChanges()
    {
        if (!ended_) (void)reg_.endChanges();
    }
    RegistryChanges(const RegistryChanges&) = delete;
    RegistryChanges& operator=(const RegistryChanges&) = delete;
    // Ends them now: whether they were all made.
    bool end()
    {
        ended_ = true;
        return reg_.endChanges();
    }

private:
    RegistryBackend& reg_;
    bool ended_ = false;
};

// One hive kept in a text file in the registry export format, read and
// rewritten whole, atomically, on every change.
class FileRegistry : public RegistryBackend {
public:
    explicit FileRegistry(std::string file);
    ~FileRegistry() override;
    FileRegistry(const FileRegistry&) = delete;
    FileRegistry& operator=(const FileRegistry&) = delete;

    // Between these, the hive stays locked and in memory, and is written
    // once at the end.
    void beginChanges() override;
    bool endChanges() override;

    bool createKey(RootKey root, const std::string& path) override;
    bool setStringValue(RootKey root, const std::string& path, const std::string& name,
                        const std::string& data) override;
    bool deleteKey(RootKey root, const std::string& path) override;

    struct Key {
        std::string name;                          // as first written
        std::map<std::string, std::string> values; // "" is the default value
    };
    // Keys by lower-cased path: key names are case-insensitive.
    using Hive = std::map<std::string, Key>;

    // nullopt when the file exists but cannot be read or parsed; a missing
    // file is an empty hive.
    bool load(Hive& hive) const;
    const std::string& file() const { return file_; }

    static std::string serialize(const Hive& hive);
    static bool parse(const std::string& text, Hive& hive);

private:
    bool save(const Hive& hive) const;
    // The hive of the changes under way, or null when each change is
    // written at once.
    Hive* batchHive();
    std::string file_;
    struct Batch;
    std::unique_ptr<Batch> batch_;
};

// $XDG_DATA_HOME/zarnu/HKEY_CLASSES_ROOT.reg, or under ~/.local/share.
std::string default_hive_file();

#ifdef _WIN32
// The user's own classes (HKEY_CURRENT_USER\Software\Classes), which a
// program that is not elevated may write; the shell is told of the change.
class Advapi32Registry : public RegistryBackend {
public:
    bool endChanges() override;
    bool createKey(RootKey root, const std::string& path) override;
    bool setStringValue(RootKey root, const std::string& path, const std::string& name,
                        const std::string& data) override;
    bool deleteKey(RootKey root, const std::string& path) override;
};
#endif

// The backend of this platform.
std::unique_ptr<RegistryBackend> make_system_registry();

namespace registry_access {

void CreateKey(RegistryBackend& reg, RootKey root, const std::string& keyPath, const std::string& subkey = "");
void SetStringValue(RegistryBackend& reg, RootKey root, const std::string& keyPath, const std::string& subkey,
                    const std::string& valueName, const std::string& data);
void DeleteKey(RegistryBackend& reg, RootKey root, const std::string& keyPath);

} // namespace registry_access
} // namespace zarnu
