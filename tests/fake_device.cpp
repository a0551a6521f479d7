// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "output/device.h"

OutputDevice* output_device_open(int32_t) { std::abort(); }
void output_device_start(OutputDevice*, const int16_t*, uint32_t) { std::abort(); }
uint64_t output_device_position(OutputDevice*) { std::abort(); }
void output_device_reset(OutputDevice*) { std::abort(); }
void output_device_close(OutputDevice*) { std::abort(); }
void output_device_raise_priority(std::thread&) { std::abort(); }
