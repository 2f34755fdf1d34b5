/*
 * Makes the date and time texts for a book's header from a locale's own formats, with the zone cut
 * out. system_date_time passes the system locale and the present moment to header_date_time. That
 * offers first_storable three candidates for each text, from the locale's own form to a fixed
 * numeric one.
 */
#include "dates/qt_date_time.hpp"

#include "core/book.hpp"

namespace zarnu {

QString without_time_zone(const QString& format)
{
    QString out;
    // A "t" inside single quotes is literal text and stays. A doubled quote toggles twice and so
    // changes nothing.
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue; // t, tt, ttt, tttt: the zone's name or offset
        out += c;
    }
    // What stood around the zone alone goes with it: "H:mm:ss (t)".
    out.replace(QStringLiteral("()"), QString()).replace(QStringLiteral("[]"), QString());
    // Removing the zone from "H:mm:ss t" leaves a space at the end, which this trims.
    return out.simplified();
}

std::pair<std::string, std::string> header_date_time(const QLocale& locale, const QDateTime& when)
{
    const QString dateFormat = without_time_zone(locale.dateFormat(QLocale::ShortFormat));
    const QString timeFormat = without_time_zone(locale.timeFormat(QLocale::LongFormat));
    const QLocale c = QLocale::c();
    const QDate date = when.date();
    const QTime time = when.time();
    return {first_storable({locale.toString(date, dateFormat).toStdString(), c.toString(date, dateFormat).toStdString(),
                            c.toString(date, QStringLiteral("dd/MM/yyyy")).toStdString()}),
            first_storable({locale.toString(time, timeFormat).toStdString(), c.toString(time, timeFormat).toStdString(),
                            c.toString(time, QStringLiteral("HH:mm:ss")).toStdString()})};
}

std::pair<std::string, std::string> system_date_time()
{
    // One clock reading serves both texts, so they cannot fall on different sides of midnight.
    return header_date_time(QLocale::system(), QDateTime::currentDateTime());
}

} // namespace zarnu
