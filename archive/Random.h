#pragma once

#include <cstdint>

namespace quire {

// The one generator shared by the viewer and the packer: a book is readable
// only if both draw the same key from the same seed.
// state := state * 22695477 + 1 (mod 2^32); a draw is bits 16..30 of the state.
class PseudoRandom {
public:
    explicit PseudoRandom(uint32_t seed = 1) : m_state(seed) { }

    void Seed(uint32_t seed) { m_state = seed; }

    int Next()
    {
        m_state = m_state * 22695477u + 1u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_state;
};

}
