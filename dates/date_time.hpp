#pragma once
// The date and time a new book's header records, by one rule for the
// window program and zarnu-book alike: the locale's short date and long
// time, as Qt's locale data gives them, without a time zone. Qt-free: the
// tool includes it.
#include <string>
#include <utility>

namespace zarnu {

// The header's date and time now, in the user's locale (the system's
// settings; on Linux LC_ALL, LC_TIME and LANG).
std::pair<std::string, std::string> system_date_time();

} // namespace zarnu
