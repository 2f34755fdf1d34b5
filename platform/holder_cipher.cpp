/*
 * Runs the whole text of a holder through encipher or decipher and turns the cipher's status into
 * a result, with a message box for some of the refusals. Both functions build the new text in a
 * local string and move it into the holder only on Ok, so a refused text is never left half
 * converted.
 */
#include "platform/holder_cipher.hpp"

#include "core/cipher.hpp"

namespace zarnu {

HolderCipherResult EncryptHolder(RichTextBox& holder, MessageBox& messages)
{
    std::string out;
    switch (encipher(holder.Text(), out)) {
    case CipherStatus::Ok:
        holder.SetText(std::move(out));
        return HolderCipherResult::Ok;
    case CipherStatus::Empty:
        messages.show({"You must first Type In something To Encrypt", kAppTitle, MsgIcon::None, MsgButtons::Ok});
        return HolderCipherResult::Empty;
    case CipherStatus::Unshiftable:
        break;
    }
    // Unshiftable leaves the switch to get here; Ok and Empty have already returned.
    messages.show({"This text is unencryptible.", kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
    return HolderCipherResult::Failed;
}

HolderCipherResult DecryptHolder(RichTextBox& holder, MessageBox& messages, EmptyDecrypt empty)
{
    std::string out;
    switch (decipher(holder.Text(), out)) {
    case CipherStatus::Ok:
        holder.SetText(std::move(out));
        return HolderCipherResult::Ok;
    case CipherStatus::Empty:
        if (empty == EmptyDecrypt::Tell)
            messages.show({"You must first Type In something To Decrypt", kAppTitle, MsgIcon::None, MsgButtons::Ok});
        return HolderCipherResult::Empty;
    case CipherStatus::Unshiftable:
        break;
    }
    return HolderCipherResult::Failed;
}

} // namespace zarnu
