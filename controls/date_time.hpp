#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>
#include <string>
#include <utility>

namespace zarnu {

// The date as short text and the time as long text, as a new book's header
// records them.
using Clock = std::function<std::pair<std::string, std::string>()>;

// A date or time format of the locale without its time-zone part: the
// header records the time as the clock on the wall shows it.
QString without_time_zone(const QString& format);

// The header's date and time in `locale`: its short date and long time
// without a time zone; where that holds a character a book cannot store,
// the same format with ASCII digits and the C locale's AM/PM; failing that
// "dd/MM/yyyy" and "HH:mm:ss". Any locale can thus create a book.
std::pair<std::string, std::string> header_date_time(const QLocale& locale, const QDateTime& when);

// The same for the system's locale and the current time.
std::pair<std::string, std::string> system_date_time();

} // namespace zarnu
