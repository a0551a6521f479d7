// Running a thread that carries sound ahead of ordinary work, as far as the system allows.
#pragma once
#include <cstdint>

namespace traklet_internal {

#ifdef __linux__
// Raises the Linux thread `tid` (0: the calling thread): SCHED_FIFO where RLIMIT_RTPRIO or
// CAP_SYS_NICE allows it, else the lowest nice value down to -11 that RLIMIT_NICE allows.
// A thread already ahead keeps what it has. Returns what the thread runs at, as a
// SongPriority value.
int32_t output_priority_raise(int32_t tid);
#endif

}  // namespace traklet_internal
