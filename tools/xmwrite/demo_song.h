// The bundled demo song (example/demo.xm), composed from the instruments of demo_samples.h.
//
// Deterministic: no system randomness and no maths-library calls (the synthesis has its own
// sine and exp, from + - * / only), so every build writes the same bytes and a test can
// compare the committed file with them.
#pragma once
#include "xm_writer.h"

// About 52 s at 125 BPM: intro, two verses, a breakdown, two choruses and an outro, on ten
// channels with eight instruments.
XmSong demo_song();
