// Counts the heap a piece of code takes at its peak, by watching every allocation and
// release in the process: the allocator's own sizes, so its rounding is counted too.
#pragma once
#include <cstdint>

// Starts a measurement from the heap in use now.
void heap_meter_start();
// Largest growth of the heap in use since heap_meter_start, in bytes.
int64_t heap_meter_peak();
