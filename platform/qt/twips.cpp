/*
 * Turns twips into pixels for window layout and gives forms and password boxes their common look.
 */
#include "platform/qt/twips.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QWidget>
#include <QScreen>
#include <cmath>

namespace zarnu {

int twips(int t)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The vertical resolution serves for widths too, and 96 stands in when there is no screen. At
    // 96 dpi, 1440 twips give 96 pixels and 120 give 8.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return static_cast<int>(std::lround(t * dpi / 1440.0));
}

QRect twipsRect(int left, int top, int width, int height)
{
    // Each value is rounded by itself: at 96 dpi a left of 8 and a width of 8 give 1 and 1, though
    // 16 twips together also give 1.
    return {twips(left), twips(top), twips(width), twips(height)};
}

} // namespace zarnu

namespace zarnu {

QFont formFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Sans Serif")});
    font.setPointSize(8);
    return font;
}

void setUpForm(QWidget* form, const char* name, const QString& caption)
{
    form->setObjectName(QString::fromLatin1(name));
    form->setWindowTitle(caption);
    form->setWindowIcon(QIcon(QStringLiteral(":/Zarnu.ico")));
    form->setFont(formFont());
}

void setPasswordStars(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk; password mode alone would show the style's own
    // mark.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace zarnu
