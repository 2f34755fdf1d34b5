#pragma once
// Names for the cases of a parameterized test, made from what the case
// holds: readable in the test log and the same in every build.
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace zarnu::test {

// "3_Bob_QDN": the case's place, then its text with letters and digits kept
// and the rest as "_", at most 24 characters of it.
inline std::string case_name(std::size_t index, std::string_view text)
{
    std::string out = std::to_string(index);
    if (!text.empty()) out += '_';
    for (char c : text.substr(0, 24)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

} // namespace zarnu::test
