#pragma once

#include "UniqueFd.h"

#include <string>

namespace quire {

// A folder of this run inside the system's temporary folder, open to this
// user only, where files that other programs must open by name are put. A
// fixed name in the shared temporary folder could be taken over by another
// user; a folder made with mkdtemp cannot. It is made when it is first
// needed and removed with everything in it.
//
// The folder holds a lock file, locked for as long as the folder is in use.
// A run that is killed cannot remove its folder, but the system lets go of
// its lock, so the next run can tell the folder is abandoned and remove it.
class PrivateTempFolder {
public:
    // parent: where the folder is made; the system's temporary folder by default.
    explicit PrivateTempFolder(std::string parent = {});
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The folder's path with a trailing "/", made on first use. Throws
    // std::runtime_error naming the folder it could not make.
    std::string Path();
    // The folder's path, empty while it has not been made.
    const std::string& MadePath() const { return m_path; }
    // Deletes the files in the folder and the folder; failures are ignored.
    // The next Path() makes a new one.
    void Remove();

    // Removes, with the files in them, the folders of this kind under parent
    // (the system's temporary folder by default) that belong to this user and
    // whose lock nobody holds: those of runs that were killed. Links are never
    // followed and nothing else is touched. Gives back how many were removed.
    static int RemoveAbandoned(std::string parent = {});

private:
    std::string m_parent;
    std::string m_path;
    UniqueFd m_lockFd;
};

}
