#pragma once
// The rule itself, for a given locale and moment (the windows' tests try it
// in many locales).
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <string>
#include <utility>

#include "dates/date_time.hpp"

namespace zarnu {

// A date or time format of the locale without its time-zone part: the
// header records the time as the clock on the wall shows it.
QString without_time_zone(const QString& format);

// The header's date and time in `locale`: its short date and long time
// without a time zone; where that holds a character a book cannot store,
// the same format with ASCII digits and the C locale's AM/PM; failing that
// "dd/MM/yyyy" and "HH:mm:ss". Any locale can thus create a book.
std::pair<std::string, std::string> header_date_time(const QLocale& locale, const QDateTime& when);

} // namespace zarnu
