#pragma once

// The front of a compact book: the launcher program, then the viewer
// compressed behind it (see ViewerPayload.h), which the launcher unpacks and
// runs when the book is started.

#include "BookFront.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quire {

// The launcher followed by the payload header and the viewer as one xz
// stream (x86 filter, LZMA2 at its strongest, a CRC32 check): the same bytes
// for the same inputs.
// Throws PackError when the launcher does not end where its header says (a
// launcher that would not find its viewer) or the viewer is empty or larger
// than the launcher takes; the names are for the messages.
std::vector<uint8_t> BuildViewerFront(const std::vector<uint8_t>& launcher, const std::vector<uint8_t>& viewer,
    const std::string& launcherName, const std::string& viewerName);

}
