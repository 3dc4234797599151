/*
 * Adjusts and reads limits the kernel keeps for the process; a failed call is not reported.
 */
#include "ProcessResources.h"

#include <malloc.h>
#include <sys/resource.h>

namespace quire {

void RaiseDescriptorLimit()
{
    rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    // An unprivileged process may raise its soft limit as far as the hard one.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

size_t DescriptorLimit()
{
    rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(limit.rlim_cur);
}

void ReturnFreedMemory()
{
    ::malloc_trim(0);
}

}
