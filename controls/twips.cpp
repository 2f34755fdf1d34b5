#include "controls/twips.hpp"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <QIcon>
#include <QLineEdit>
#include <QWidget>
#include <QScreen>
#include <cmath>

namespace zarnu {

int twips(int t)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return static_cast<int>(std::lround(t * dpi / 1440.0));
}

QRect twipsRect(int left, int top, int width, int height)
{
    return {twips(left), twips(top), twips(width), twips(height)};
}

} // namespace zarnu

namespace zarnu {

namespace {

// The tightest captions of the windows, with the width in twips of the
// control that shows each: the form font must fit them all.
struct Caption {
    const char* text;
    int widthTwips;
};
constexpr Caption kTightCaptions[] = {
    {"Close Phone Book", 1275}, {"File Information", 1275}, {"Save As Entry", 1275}, {"Open Entry", 1275},
    {"Clear List", 1125},       {"New Phone Book Name:", 2175}, {"Misc / Notes:", 1185}, {"Mobile Phone:", 1215},
};
// Room a button's frame and a label's margin take from the control's width.
constexpr int kFramePixels = 8;

QFont chooseFormFont()
{
#ifdef Q_OS_WIN
    // The system's dialog font: Tahoma behind "MS Shell Dlg 2", Segoe UI on
    // later systems, the forms' own MS Sans Serif. Under wine the fonts are
    // the host's, DejaVu among them.
    const QStringList families = {QStringLiteral("MS Shell Dlg 2"), QStringLiteral("Tahoma"),
                                  QStringLiteral("Segoe UI"), QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                                  QStringLiteral("Arial")};
#else
    // A condensed face where there is one; Debian's own DejaVu Sans always is.
    const QStringList families = {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                                  QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
#endif
    QFont font;
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) {
            font.setFamily(family);
            break;
        }
    }
    // The largest size up to 8 points at which every caption fits.
    for (int halfPoints = 16; halfPoints >= 10; --halfPoints) {
        const double points = halfPoints / 2.0;
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        const bool fits = std::all_of(std::begin(kTightCaptions), std::end(kTightCaptions), [&](const Caption& c) {
            return metrics.horizontalAdvance(QString::fromLatin1(c.text)) <= twips(c.widthTwips) - kFramePixels;
        });
        if (fits) break;
    }
    return font;
}

} // namespace

QFont formFont()
{
    static const QFont font = chooseFormFont();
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
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace zarnu
