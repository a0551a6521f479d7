// The demo song's eight instruments, synthesized: kick, snare, hat, bass, pad, lead,
// square and vibes, in that order (instrument numbers 1 to 8).
#pragma once
#include <vector>

#include "xm_writer.h"

std::vector<XmInstrument> demo_instruments();
