/*
 * Maps a generator's numbers onto the port range and offers them one at a time; repeats count as
 * attempts, and 0 lies outside the range.
 */
#include "PortChoice.h"

namespace quire {

int NextRandomPort(PseudoRandom& generator)
{
    return generator.Next() % RandomPortSpan + LowestRandomPort;
}

int ChooseRandomPort(PseudoRandom& generator, const std::function<bool(int port)>& tryPort)
{
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        int port = NextRandomPort(generator);
        if (tryPort(port))
            return port;
    }
    return 0;
}

}
