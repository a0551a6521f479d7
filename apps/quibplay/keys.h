// Console keys for the playback loop: no echo, a test that never blocks, one key at a time.
#pragma once
#include <cstdint>

// Sets the console up for single keys without echo (when standard input is a terminal)
// and catches Ctrl-C and termination requests. The console is put back by keys_close,
// which also runs at exit, after main has stopped and freed the song.
void keys_open();
void keys_close();
// True when a key can be read without waiting.
bool keys_hit();
// True when a key can be read, waiting up to `wait_ms` for one; a key ends the wait at
// once where the console allows (a terminal or pipe). Otherwise the time is slept.
bool keys_wait(int wait_ms);
// Codes keys_get gives for keys that are no single character.
constexpr int kKeyLeft = 0x100;
constexpr int kKeyRight = 0x101;

// One key's code without echo; Escape is 27, Left and Right arrows kKeyLeft and kKeyRight.
// Other keys that send a sequence (function keys, other arrows) are read whole and give 0.
// 0 also when input has ended.
int keys_get();
// True once Ctrl-C or a termination request arrived: the loop ends as for Escape.
bool keys_interrupted();
// The size of the terminal standard output shows, when it is one that takes the cursor
// movements the channel meters are redrawn with; false otherwise (a pipe, a file, and the
// Windows console, which the player does not switch to such sequences).
bool terminal_size(int32_t& columns, int32_t& rows);
