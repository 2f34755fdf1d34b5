/*
 * Gives a test a randomly named folder under the system's temporary directory; the object owns it,
 * and its lifetime bounds that of the files inside.
 */
#pragma once
#include <filesystem>
#include <random>
#include <string>

namespace zarnu::test {

// A fresh folder that is removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("zarnu-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        // The error code keeps a failed removal from throwing, which in a destructor would end the
        // test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace zarnu::test
