#include "core/field_file.hpp"

#include "core/cipher.hpp"

namespace zarnu {

namespace {

FieldFile problem(FieldFileProblem p, std::string reason = {})
{
    FieldFile f;
    f.problem = p;
    f.reason = std::move(reason);
    return f;
}

FieldFile read(TextStore& store, const std::string& path, Cipher cipher, const FieldSplitter::Splitter& split)
{
    std::string text;
    try {
        text = store.load(path);
    } catch (const TextStoreError& e) {
        return problem(FieldFileProblem::Unreadable, e.what());
    }
    if (cipher == Cipher::Shift) {
        std::string plain;
        switch (decipher(text, plain)) {
        case CipherStatus::Ok: text = std::move(plain); break;
        case CipherStatus::Empty: return problem(FieldFileProblem::Empty);
        case CipherStatus::Unshiftable: return problem(FieldFileProblem::Undecipherable);
        }
    }
    FieldFile f;
    f.text = text;
    std::int16_t count = 0;
    const std::int16_t err = split ? split(text, "~", f.fields, count) : split_text(text, "~", f.fields, count);
    if (err != 0) {
        FieldFile failed = problem(FieldFileProblem::Unsplittable);
        failed.splitError = err;
        return failed;
    }
    f.fields.resize(static_cast<std::size_t>(count));
    return f;
}

} // namespace

FieldFile read_field_file(TextStore& store, const std::string& path, Cipher cipher, FieldSplitter& splitter)
{
    return read(store, path, cipher, splitter.splitter());
}

FieldFile read_field_file(TextStore& store, const std::string& path, Cipher cipher)
{
    return read(store, path, cipher, nullptr);
}

FieldFile write_field_file(TextStore& store, const std::string& path, const std::string& text, Cipher cipher,
                           Readers readers)
{
    if (!fits_split_limit(text)) return problem(FieldFileProblem::TooLong);
    std::string stored = text;
    if (cipher == Cipher::Shift) {
        switch (encipher(text, stored)) {
        case CipherStatus::Ok: break;
        case CipherStatus::Empty: return problem(FieldFileProblem::NothingToWrite);
        case CipherStatus::Unshiftable: return problem(FieldFileProblem::Unencipherable);
        }
    }
    try {
        store.save(path, stored, readers);
    } catch (const TextStoreError& e) {
        return problem(FieldFileProblem::Unwritable, e.what());
    }
    return {};
}

bool tell_cipher_problem(MessageBox& messages, FieldFileProblem p)
{
    switch (p) {
    case FieldFileProblem::Empty:
        messages.show({"You must first Type In something To Decrypt", kAppTitle, MsgIcon::None, MsgButtons::Ok});
        return true;
    case FieldFileProblem::NothingToWrite:
        messages.show({"You must first Type In something To Encrypt", kAppTitle, MsgIcon::None, MsgButtons::Ok});
        return true;
    case FieldFileProblem::Unencipherable:
        messages.show({"This text is unencryptible.", kAppTitle, MsgIcon::Critical, MsgButtons::Ok});
        return true;
    default: return false;
    }
}

} // namespace zarnu
