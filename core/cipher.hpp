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

#include "core/messages.hpp"

namespace zarnu {

// The cipher as the program's texts go through it, with the messages the
// user sees. Both change `text` only on success.
enum class TextCipherResult { Ok, Empty, Failed };

// Empty: "You must first Type In something To Encrypt"; unshiftable: "This
// text is unencryptible." After anything but Ok the text is plain and must
// not be saved.
TextCipherResult encipher_text(std::string& text, MessageBox& messages);

enum class EmptyText {
    Silent, // support files: an empty list is no news
    Tell    // books and entry files: an empty one is
};
// A character that cannot be shifted back gives Failed without a message;
// the caller knows which file it was and tells the user.
TextCipherResult decipher_text(std::string& text, MessageBox& messages, EmptyText empty);

} // namespace zarnu
