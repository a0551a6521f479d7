#include "song/module.h"

Sample placeholder_sample = {};
Instrument placeholder_instrument = {};
