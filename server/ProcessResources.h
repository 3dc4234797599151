#pragma once

// Process-wide choices a program that serves pages makes in its main: the
// server itself changes nothing beyond its own sockets and memory.

#include <cstddef>

namespace quire {

// The soft descriptor limit goes up to the hard one: every connection costs
// one, and the soft default is small for a server.
void RaiseDescriptorLimit();

// The soft descriptor limit as it is now.
size_t DescriptorLimit();

// The allocator hands its free pages back to the system. Answers of up to
// 1.5 MB are ordinary allocations; PageServer::OnMemoryFreed says when many
// of them have been freed.
void ReturnFreedMemory();

}
