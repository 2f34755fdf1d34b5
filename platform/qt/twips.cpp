#include "platform/qt/twips.hpp"

#include <QGuiApplication>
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
