// Reading a regular file alone, and mapping one, on Windows.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"

#include <algorithm>
#include <filesystem>

#include <windows.h>

namespace zarnu {

using file_io_detail::kNotAFile;

std::string read_regular_file(const std::string& path, std::size_t max_bytes)
{
    std::error_code ec;
    const auto status = std::filesystem::status(fs_path(path), ec);
    if (!std::filesystem::exists(status)) throw StoreError("There is no file of that name.");
    if (std::filesystem::is_directory(status)) throw StoreError("That is a folder, not a file.");
    HANDLE file = CreateFileW(fs_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw StoreError("Cannot open \"" + path + "\".");
    // A console, a printer port or a pipe would wait for input that never comes.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        throw StoreError(kNotAFile);
    }
    std::string data;
    // Read into room of its size: growing by doubling held half as much again.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
        data.reserve(static_cast<std::size_t>(std::min<LONGLONG>(size.QuadPart, static_cast<LONGLONG>(max_bytes))) + 1);
    char buf[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buf, sizeof buf, &got, nullptr) != 0) && got > 0) {
        data.append(buf, got);
        if (data.size() > max_bytes) {
            CloseHandle(file);
            throw StoreError("The file is too large.");
        }
    }
    CloseHandle(file);
    if (!ok) throw StoreError("Cannot read \"" + path + "\".");
    return data;
}

namespace {
const char* g_cutShortMessage = nullptr;
int g_cutShortCode = 2;
} // namespace
FileBytes::FileBytes(const std::string& path, std::size_t max_bytes)
{
    HANDLE file = CreateFileW(fs_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    const bool disk = file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
    if (!disk || size.QuadPart == 0) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        owned_ = read_file(path, max_bytes);
        return;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        CloseHandle(file);
        throw StoreError("The file is too large.");
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) {
        owned_ = read_file(path, max_bytes);
        return;
    }
    map_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!map_) {
        owned_ = read_file(path, max_bytes);
        return;
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
}

FileBytes::~FileBytes()
{
    if (map_) UnmapViewOfFile(map_);
}

// A view's pages leave the working set as the system trims it.
void FileBytes::releaseBefore(std::size_t) {}

// Windows refuses to cut short a file while it is mapped.
bool FileBytes::cutShort() const { return false; }

void on_mapped_file_cut_short(const char* message, int code)
{
    g_cutShortMessage = message;
    g_cutShortCode = code;
}

} // namespace zarnu
