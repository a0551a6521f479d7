// Keys on the Windows console: the runtime's own no-echo reader.
#include <conio.h>
#include <windows.h>

#include <csignal>

#include "keys.h"

static volatile std::sig_atomic_t interrupted = 0;

static void on_signal(int) { interrupted = 1; }

void keys_open() {
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
}

void keys_close() {}
bool keys_hit() { return _kbhit() != 0; }
// The console offers no wait for a key: one test, a sleep, another test.
bool keys_wait(int wait_ms) {
    if (_kbhit() != 0) return true;
    Sleep(static_cast<DWORD>(wait_ms));
    return _kbhit() != 0;
}
// Arrows and function keys come as 0 or 224 followed by a scan code: 75 Left, 77 Right.
int keys_get() {
    const int key = _getch();
    if (key != 0 && key != 224) return key;
    const int scan = _getch();
    return scan == 75 ? kKeyLeft : scan == 77 ? kKeyRight : 0;
}
bool keys_interrupted() { return interrupted != 0; }
bool terminal_size(int32_t& columns, int32_t& rows) {
    columns = rows = 0;
    return false;
}
