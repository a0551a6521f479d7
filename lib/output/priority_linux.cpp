// The Linux ladder of thread priority: realtime, else a raised nice value, else nothing.
#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "output/priority.h"
#include "traklet.h"

namespace traklet_internal {

// Modest: a block renders in well under a millisecond, and the threads sleep between.
constexpr int kRealtimePriority = 10;
// A desktop sound server's own nice value for its threads.
constexpr int kRaisedNice = -11;

int32_t output_priority_raise(int32_t tid) {
    if (tid == 0) tid = static_cast<int32_t>(syscall(SYS_gettid));
    const int policy = sched_getscheduler(tid);
    if (policy == SCHED_FIFO || policy == SCHED_RR) return SONG_PRIORITY_REALTIME;

    // Without CAP_SYS_NICE the kernel grants realtime up to RLIMIT_RTPRIO only.
    rlimit limit{};
    int realtime = kRealtimePriority;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(realtime))
        realtime = static_cast<int>(limit.rlim_cur);
    sched_param param{};
    param.sched_priority = realtime;
    // Reset on fork: a process the application starts from this thread runs as usual.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return SONG_PRIORITY_REALTIME;

    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) nice = 0;
    if (nice <= kRaisedNice) return SONG_PRIORITY_NICE;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kRaisedNice) == 0) return SONG_PRIORITY_NICE;
    // RLIMIT_NICE n allows nice values down to 20 - n.
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= 40) {
        const int allowed = 20 - static_cast<int>(limit.rlim_cur);
        if (allowed < nice && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), allowed) == 0)
            return SONG_PRIORITY_NICE;
    }
    return nice < 0 ? SONG_PRIORITY_NICE : SONG_PRIORITY_ORDINARY;
}

}  // namespace traklet_internal
#endif
