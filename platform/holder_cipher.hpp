#pragma once
// Encrypt and Decrypt as each window offers them on its own holder, with the
// messages the user sees. Both windows share this one piece.
#include "core/messages.hpp"
#include "platform/rich_text_box.hpp"

namespace zarnu {

enum class EmptyDecrypt {
    Silent, // the New Phone Book dialog's holder: an empty text is no news
    Tell    // the editor's holder: an empty book or entry file is
};

enum class HolderCipherResult { Ok, Empty, Failed };

// On anything but Ok the holder keeps its text: after a failed Encrypt it
// is plain and must not be saved.
HolderCipherResult EncryptHolder(RichTextBox& holder, MessageBox& messages);
// A character that cannot be shifted back gives Failed without a message;
// the caller knows what file it was and tells the user.
HolderCipherResult DecryptHolder(RichTextBox& holder, MessageBox& messages, EmptyDecrypt empty);

} // namespace zarnu
