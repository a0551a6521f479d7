// Console keys for the playback loop: no echo, a test that never blocks, one key at a time.
#pragma once

// Sets the console up for single keys without echo (when standard input is a terminal)
// and catches Ctrl-C and termination requests. The console is put back by keys_close,
// which also runs at exit, after main has stopped and freed the song.
void keys_open();
void keys_close();
// True when a key can be read without waiting.
bool keys_hit();
// One key's code without echo; Escape is 27. Keys that send a sequence starting with
// byte 27 (arrows, function keys) are read whole and give 0. 0 also when input has ended.
int keys_get();
// True once Ctrl-C or a termination request arrived: the loop ends as for Escape.
bool keys_interrupted();
