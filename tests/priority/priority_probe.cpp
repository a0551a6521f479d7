// Raises a new thread with the library's priority ladder and prints what it was granted and
// what the kernel then says of the thread: "GRANTED POLICY RTPRIO NICE".
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "output/priority.h"

int main() {
    std::thread probe([] {
        const int32_t granted = traklet_internal::output_priority_raise(0);
        const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
        sched_param param{};
        sched_getparam(tid, &param);
        const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        std::printf("%d %s %d %d\n", granted,
                    policy == SCHED_FIFO ? "fifo" : policy == SCHED_RR ? "rr" : policy == SCHED_OTHER ? "other" : "?",
                    param.sched_priority, getpriority(PRIO_PROCESS, static_cast<id_t>(tid)));
    });
    probe.join();
    return 0;
}
