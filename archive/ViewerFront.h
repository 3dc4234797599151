#pragma once

// The front of a compact book: the launcher program, then the viewer
// compressed behind it (see ViewerPayload.h), which the launcher unpacks and
// runs when the book is started.

#include <cstdint>
#include <string>
#include <vector>

namespace quire {

// Where an ELF program's file ends by its own header (the end of its section
// table); 0 when the bytes are no ELF program or the table lies outside them.
uint64_t ElfFileEnd(const std::vector<uint8_t>& program);

// The launcher followed by the payload header and one zstd frame of the
// viewer, at level 19 with a checksum: the same bytes for the same inputs.
// Throws PackError when the launcher does not end where its header says (a
// launcher that would not find its viewer) or the viewer is empty or larger
// than the launcher takes; the names are for the messages.
std::vector<uint8_t> BuildViewerFront(const std::vector<uint8_t>& launcher, const std::vector<uint8_t>& viewer,
    const std::string& launcherName, const std::string& viewerName);

}
