#include "controls/twips.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QWidget>
#include <QScreen>
#include <cmath>
#include <vector>
#ifdef Q_OS_WIN
#include <windows.h>
#include <cwchar>
#include <string>
#endif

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

bool drawable(const QString& family)
{
    return QFontDatabase::hasFamily(family) && QFontDatabase::isSmoothlyScalable(family);
}

// The face a substitute's name stands for, from the system's table of them.
QString substitute_of([[maybe_unused]] const QString& family)
{
#ifdef Q_OS_WIN
    std::wstring value(256, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                     reinterpret_cast<const wchar_t*>(family.utf16()), RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS)
        return {};
    value.resize(std::wcslen(value.c_str()));
    return QString::fromStdWString(value).section(QLatin1Char(','), 0, 0); // "Arial,204": the face, then a charset
#else
    return {};
#endif
}

} // namespace

QString drawable_family(const QString& family)
{
    if (drawable(family)) return family;
    if (QString stands = substitute_of(family); !stands.isEmpty() && drawable(stands)) return stands;
    return formFont().family();
}

void use_system_ui_fonts()
{
#ifdef Q_OS_WIN
    // Read before the application's font is set, which drops the faces of
    // the kinds of widget.
    const char* const kinds[] = {"QMenu", "QMenuBar", "QMessageBox"};
    std::vector<QFont> fonts;
    for (const char* kind : kinds) fonts.push_back(QApplication::font(kind));
    QFont all = QApplication::font();
    all.setFamily(drawable_family(all.family()));
    QApplication::setFont(all);
    for (std::size_t k = 0; k < fonts.size(); ++k) {
        fonts[k].setFamily(drawable_family(fonts[k].family()));
        QApplication::setFont(fonts[k], kinds[k]);
    }
#endif
}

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

namespace {

// The application's style, but a push button's caption is drawn in a box a
// few pixels taller, about the same middle, so that nothing below the
// baseline is clipped.
class UncutCaptionStyle : public QProxyStyle {
public:
    UncutCaptionStyle() : QProxyStyle(QApplication::style()->name()) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_PushButtonLabel) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton taller = *button;
                const int room = QFontMetrics(widget ? widget->font() : QApplication::font()).descent() + 1;
                taller.rect.adjust(0, -room, 0, room);
                QProxyStyle::drawControl(element, &taller, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

void keepAccessKeyUnderline(QPushButton* button)
{
    auto* style = new UncutCaptionStyle;
    style->setParent(button);
    button->setStyle(style);
}

void setPasswordStars(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace zarnu
