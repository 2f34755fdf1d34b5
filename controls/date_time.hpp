#pragma once
#include <functional>
#include <string>
#include <utility>

#include "dates/qt_date_time.hpp"

namespace zarnu {

// The date as short text and the time as long text, as a new book's header
// records them: system_date_time() unless a test sets another.
using Clock = std::function<std::pair<std::string, std::string>()>;

} // namespace zarnu
