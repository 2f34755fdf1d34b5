#pragma once
// The book cipher: every character's Windows-1252 code is shifted by a fixed
// amount. The shift is an installation setting compiled in; a file written
// with one shift reads back only with the same shift.
#include <string>
#include <string_view>

#ifndef ZARNU_CIPHER_SHIFT
#define ZARNU_CIPHER_SHIFT 1
#endif

namespace zarnu {

inline constexpr int kCipherShift = ZARNU_CIPHER_SHIFT;

enum class CipherStatus {
    Ok,
    Empty,      // nothing to work on; the caller decides whether to tell
    Unshiftable // a character outside Windows-1252 or outside the shiftable range
};

// Both leave `out` untouched unless they return Ok; the transform is all or
// nothing, as a holder must never end up half ciphered.
CipherStatus encipher(std::string_view plain, std::string& out, int shift = kCipherShift);
CipherStatus decipher(std::string_view ciphered, std::string& out, int shift = kCipherShift);

// True when the character can be stored in a book: it is in Windows-1252 and
// its code leaves room for the shift.
bool is_encipherable(char32_t cp, int shift = kCipherShift);

} // namespace zarnu
