#pragma once
#include <functional>
#include <string>
#include <utility>

namespace zarnu {

// The date as short text and the time as long text, as a new book's header
// records them.
using Clock = std::function<std::pair<std::string, std::string>()>;

// The system's short date and long time, in the user's locale.
std::pair<std::string, std::string> system_date_time();

} // namespace zarnu
