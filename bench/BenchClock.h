// CPU time of the calling thread in milliseconds: what one engine spent on a
// frame, whatever else the machine's cores were doing meanwhile.
#pragma once

#include <ctime>

inline double ThreadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
