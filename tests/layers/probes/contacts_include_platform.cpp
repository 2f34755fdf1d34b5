// Must not compile: the contacts library needs the core only.
#include "platform/file_io.hpp"
