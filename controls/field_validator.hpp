#pragma once
#include <QValidator>

namespace zarnu {

// Keeps out of a box what a stored book cannot hold: the field separator
// "~" and characters the cipher cannot shift. Typed or pasted, they are
// dropped, with a beep, and the rest is kept as typed.
class FieldValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
    static bool accepts(char32_t cp);
};

} // namespace zarnu
