// Keys on POSIX terminals: termios without canonical mode or echo, poll for the test.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "keys.h"

// How long a byte 27 waits for the rest of a sequence before it counts as Escape.
// Terminals send a key's whole sequence in one write, so a short wait suffices.
constexpr int kSequenceWaitMs = 50;

static int input_fd = STDIN_FILENO;
static termios saved_mode;
static bool mode_changed = false;
static int pending = -1;     // a byte already read but not yet handed out
static bool input_ended = false;
static volatile sig_atomic_t interrupted = 0;

static void on_signal(int) { interrupted = 1; }

void keys_open() {
    termios mode;
    if (!mode_changed && isatty(input_fd) && tcgetattr(input_fd, &mode) == 0) {
        saved_mode = mode;
        mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C signals
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        if (tcsetattr(input_fd, TCSANOW, &mode) == 0) mode_changed = true;
    }
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(keys_close);
    }
}

void keys_close() {
    if (mode_changed) {
        tcsetattr(input_fd, TCSANOW, &saved_mode);
        mode_changed = false;
    }
}

// Reads one byte into `pending` if one arrives within `wait_ms`; false otherwise.
static bool byte_within(int wait_ms) {
    if (pending >= 0) return true;
    if (input_ended) return false;
    pollfd fd{input_fd, POLLIN, 0};
    if (poll(&fd, 1, wait_ms) <= 0) return false;
    unsigned char byte;
    const ssize_t got = read(input_fd, &byte, 1);
    if (got == 0 || (got < 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)) {
        input_ended = true;  // a pipe or file ran out: no more keys, but the loop goes on
        return false;
    }
    if (got < 0) return false;  // interrupted by a signal; the caller looks again
    pending = byte;
    return true;
}

static int take() {
    const int byte = pending;
    pending = -1;
    return byte;
}

bool keys_hit() { return byte_within(0); }

// A terminal, pipe or socket can be waited on; a regular file or /dev/null is always
// "ready" and would turn the wait into a spin.
static bool input_can_wait() {
    if (isatty(input_fd)) return true;
    struct stat info;
    return fstat(input_fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

bool keys_wait(int wait_ms) {
    if (pending >= 0) return true;
    if (!input_ended && input_can_wait()) return byte_within(wait_ms);
    // Nothing to wait on, or the input ended: keys_hit still reads a file's bytes.
    if (keys_hit()) return true;
    usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return false;
}

// After ESC: "[" starts a control sequence ending in a byte 0x40..0x7E, "O" is followed
// by one byte; anything else is Alt held with a key. All are swallowed whole. Returns the
// arrow a sequence ending in C or D names (with or without modifier parameters), else 0.
static int read_sequence() {
    const int introducer = take();
    if (introducer == 'O') {
        if (!byte_within(kSequenceWaitMs)) return 0;
        const int byte = take();
        return byte == 'C' ? kKeyRight : byte == 'D' ? kKeyLeft : 0;
    }
    if (introducer != '[') return 0;
    bool first = true;
    while (byte_within(kSequenceWaitMs)) {
        const int byte = take();
        if (first && byte == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
            if (byte_within(kSequenceWaitMs)) take();
            return 0;
        }
        first = false;
        if (byte >= 0x40 && byte <= 0x7E) return byte == 'C' ? kKeyRight : byte == 'D' ? kKeyLeft : 0;
    }
    return 0;
}

int keys_get() {
    while (!byte_within(-1)) {
        if (input_ended || interrupted) return 0;
    }
    const int key = take();
    if (key != 27) return key;
    if (!byte_within(kSequenceWaitMs)) return 27;  // nothing followed: a lone Escape
    if (pending == 27) return 27;  // Escape twice: the second is read as a key of its own
    return read_sequence();
}

bool keys_interrupted() { return interrupted != 0; }

bool terminal_size(int32_t& columns, int32_t& rows) {
    winsize size{};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return columns > 0 && rows > 0;
}
