#include "controls/field_validator.hpp"

#include <QApplication>

#include "core/cipher.hpp"

namespace zarnu {

bool FieldValidator::accepts(char32_t cp)
{
    return cp != U'~' && is_encipherable(cp);
}

QValidator::State FieldValidator::validate(QString& input, int& pos) const
{
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    const auto ucs4 = input.toUcs4();
    int utf16Index = 0;
    for (char32_t cp : ucs4) {
        const int width = cp > 0xFFFF ? 2 : 1;
        if (accepts(cp)) {
            kept += QString::fromUcs4(&cp, 1);
        } else if (utf16Index < pos) {
            newPos -= width;
        }
        utf16Index += width;
    }
    // A refused character goes with the platform's beep, so that the user
    // knows the key was not lost by accident.
    if (kept.size() != input.size()) QApplication::beep();
    input = kept;
    pos = newPos;
    return Acceptable;
}

} // namespace zarnu
