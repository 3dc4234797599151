#pragma once

// Opening a file that must be a regular one: read-only, close-on-exec, never
// as the controlling terminal, and without waiting, because a FIFO put in a
// file's place would otherwise wait for a writer that may never come. Only
// then is the file looked at, so what is checked is what was opened.

#include "UniqueFd.h"

#include <sys/stat.h>

#include <string>

namespace quire {

struct RegularFile {
    enum class Outcome {
        Opened,
        // Error holds the errno of the failed open, or of the failed fstat.
        OpenFailed,
        StatFailed,
        // Something else stands there; Info says what.
        NotRegular,
    };
    Outcome Result = Outcome::OpenFailed;
    // Open only when Result is Opened; closed otherwise.
    UniqueFd Fd;
    // The file's status, with Opened and NotRegular.
    struct stat Info { };
    int Error = 0;

    bool Opened() const { return Result == Outcome::Opened; }
};

// extraFlags are added to the open's flags (O_NOFOLLOW, say).
RegularFile OpenRegularFile(const std::string& path, int extraFlags = 0);
// The same for name relative to the folder open as directoryFd (openat).
RegularFile OpenRegularFile(int directoryFd, const std::string& name, int extraFlags = 0);

}
