#pragma once
// A folder the user cannot write: no temporary file can be made there.
#include <cerrno>
#include <string>

#include "platform/file_io.hpp"

namespace zarnu::test {

class NoTemporarySink : public WriteSink {
public:
    int createTemporary(std::string&) override
    {
        errno = EACCES;
        return -1;
    }
};

} // namespace zarnu::test
