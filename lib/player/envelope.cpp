// One tick of a volume or panning envelope: 16.16 interpolation, sustain hold, loop, stop.
#include <cstdint>

#include "player/player.h"

namespace traklet_internal {

namespace {

// 16.16 arithmetic wraps modulo 2^32 like the 32-bit fields that hold it: point values
// come from the file unchecked (up to 65535), and must not overflow into undefined results.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

void channel_envelope_step(Channel* channel, int32_t* point, int32_t* tick, uint8_t flags,
                           int32_t count, const EnvelopePoint* points, uint8_t loop_end,
                           uint8_t loop_start, uint8_t sustain, int32_t* output,
                           int32_t* value, uint8_t* done, int32_t* delta, uint8_t bit) {
    // Counts come from the file unchecked; no read may leave the point array.
    if (count > kEnvelopePoints) count = kEnvelopePoints;
    if (*point >= 0 && *point < count) {
        if (*tick == points[*point].tick) {
            // Loop first: a loop end on the last point keeps the envelope running. A loop
            // start outside the points in use has nothing to jump to, so the jump is skipped.
            if ((flags & kEnvelopeLoop) && *point == loop_end && loop_start < count) {
                *point = loop_start;
                *tick = points[loop_start].tick;
            }
            const int32_t x0 = points[*point].tick;
            const int32_t y0 = points[*point].value;
            if (*point == count - 1) {
                *output = y0;
                *done = 1;
                channel->update_flags |= bit;
                return;
            }
            if ((flags & kEnvelopeSustain) && *point == sustain && channel->key_off == 0) {
                // The tick counter stays, so this point is reached again next tick.
                *output = y0;
                channel->update_flags |= bit;
                return;
            }
            // Only read once the point is known not to be the last.
            const int32_t x1 = points[*point + 1].tick;
            const int32_t y1 = points[*point + 1].value;
            const int32_t rise = wrap32(int64_t{y1} * 65536 - int64_t{y0} * 65536);
            // 64-bit quotient, truncating toward zero; 0 for two points on one tick.
            *delta = x1 == x0 ? 0 : wrap32(int64_t{rise} / (x1 - x0));
            *value = wrap32(int64_t{y0} * 65536);
            *point += 1;
        } else {
            *value = wrap32(int64_t{*value} + *delta);
        }
    }
    *output = static_cast<int16_t>(*value >> 16);  // rounds down
    *tick += 1;
    channel->update_flags |= bit;
}

}  // namespace traklet_internal
