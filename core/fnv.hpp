#pragma once
// FNV-1a, the one hash of names and keys the program makes: short, stable
// across runs and platforms, and no secret (nothing here guards against a
// chosen collision).
#include <cstdint>
#include <string_view>

namespace zarnu {

constexpr std::uint32_t kFnv32Basis = 2166136261u;
constexpr std::uint64_t kFnv64Basis = 14695981039346656037ull;

constexpr std::uint32_t fnv1a_32(std::string_view data, std::uint32_t h = kFnv32Basis)
{
    for (const char c : data) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

constexpr std::uint64_t fnv1a_64(std::string_view data, std::uint64_t h = kFnv64Basis)
{
    for (const char c : data) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Over UTF-16 code units, each one step (the names of Windows objects).
constexpr std::uint64_t fnv1a_64(std::wstring_view data, std::uint64_t h = kFnv64Basis)
{
    for (const wchar_t c : data) {
        h ^= static_cast<std::uint64_t>(c);
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace zarnu
