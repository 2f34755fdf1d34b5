#include "platform/qt/date_time.hpp"

#include <QDateTime>
#include <QLocale>

namespace zarnu {

std::pair<std::string, std::string> system_date_time()
{
    // Both texts come from this one reading of the clock, so a midnight between them cannot pair
    // the old date with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    return {locale.toString(now.date(), QLocale::ShortFormat).toStdString(),
            locale.toString(now.time(), QLocale::LongFormat).toStdString()};
}

} // namespace zarnu
