#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace quire {

// A file opened for reading that was a regular file when it was opened, or
// why it was not opened.
struct RegularFile {
    enum class Failure { None, CannotOpen, CannotStat, NotRegular };

    UniqueFd Fd;
    // What was opened: its kind for NotRegular, its size and times when open.
    struct stat Info { };
    Failure Failed = Failure::None;
    // The errno of the open or the fstat that failed.
    int Error = 0;

    explicit operator bool() const { return Fd.Valid(); }
};

// Opens a file for reading and keeps it only if it is a regular file. It is
// opened without blocking and checked afterwards: opening a FIFO or a device
// put in a file's place must not hang the reader.
RegularFile OpenRegularFile(const std::string& path);
// The same for a name in a folder, following no link in the last step.
RegularFile OpenRegularFileAt(int folderFd, const std::string& name);

// Reads exactly count bytes from where the descriptor stands; false when a
// read fails or the file ends first (it shrank under the reader).
bool ReadExactly(int fd, uint8_t* into, size_t count);

// True when path names a folder (through links).
bool IsFolder(const std::string& path);

// The text of errno, for a message that follows "cannot read X: ".
std::string SystemError();

}
