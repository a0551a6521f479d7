// One tick of a volume or panning envelope: 16.16 interpolation, sustain hold, loop, stop.
#include <cstdint>

#include "player/player.h"

namespace traklet_internal {

namespace {

// 16.16 arithmetic wraps modulo 2^32 like the 32-bit fields that hold it: point values
// come from the file unchecked (up to 65535), and must not overflow into undefined results.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

void channel_envelope_step(Channel* channel, EnvelopeState* state, const Envelope* envelope,
                           uint8_t bit) {
    EnvelopeState& st = *state;
    const EnvelopePoint* points = envelope->points;
    // Counts come from the file unchecked; no read may leave the point array.
    int32_t count = envelope->count;
    if (count > kEnvelopePoints) count = kEnvelopePoints;
    if (st.point >= 0 && st.point < count) {
        if (st.tick == points[st.point].tick) {
            // Loop first: a loop end on the last point keeps the envelope running. A loop
            // start outside the points in use has nothing to jump to, so the jump is skipped.
            if ((envelope->flags & kEnvelopeLoop) && st.point == envelope->loop_end &&
                envelope->loop_start < count) {
                st.point = envelope->loop_start;
                st.tick = points[envelope->loop_start].tick;
            }
            const int32_t x0 = points[st.point].tick;
            const int32_t y0 = points[st.point].value;
            if (st.point == count - 1) {
                st.level = y0;
                st.done = 1;
                channel->update_flags |= bit;
                return;
            }
            if ((envelope->flags & kEnvelopeSustain) && st.point == envelope->sustain &&
                channel->key_off == 0) {
                // The tick counter stays, so this point is reached again next tick.
                st.level = y0;
                channel->update_flags |= bit;
                return;
            }
            // Only read once the point is known not to be the last.
            const int32_t x1 = points[st.point + 1].tick;
            const int32_t y1 = points[st.point + 1].value;
            const int32_t rise = wrap32(int64_t{y1} * 65536 - int64_t{y0} * 65536);
            // 64-bit quotient, truncating toward zero; 0 for two points on one tick.
            st.delta = x1 == x0 ? 0 : wrap32(int64_t{rise} / (x1 - x0));
            st.value = wrap32(int64_t{y0} * 65536);
            st.point += 1;
        } else {
            st.value = wrap32(int64_t{st.value} + st.delta);
        }
    }
    st.level = static_cast<int16_t>(st.value >> 16);  // rounds down
    st.tick += 1;
    channel->update_flags |= bit;
}

}  // namespace traklet_internal
