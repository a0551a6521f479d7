// First-tick meaning of the volume-column byte; the later ticks belong to the tick effects.
#include "player/player.h"
#include "player/sequencer_shared.h"

namespace traklet_internal {

void channel_volume_command(Channel* channel, uint8_t b) {
    if (b >= 0x10 && b <= 0x50) {
        channel->volume = b - 0x10;
        channel->update_flags |= kUpdateVolume;
        return;
    }
    const int32_t y = b & 0x0F;
    switch (b >> 4) {
    case 0x6:  // slide down; also runs on every later tick
    case 0x8:  // fine slide down, first tick only
        channel->volume = player_slide_down(channel->volume, y);
        channel->update_flags |= kUpdateVolume;
        break;
    case 0x7:
    case 0x9:
        // A set-volume above 64 is pulled down to 64 by any upward slide.
        channel->volume = player_slide_up(channel->volume, y, 64);
        channel->update_flags |= kUpdateVolume;
        break;
    case 0xA:  // a zero nibble is stored too
        channel->vibrato_speed = static_cast<uint8_t>(y);
        break;
    case 0xB:  // depth only; no vibrato step on the first tick
        channel->vibrato_depth = static_cast<uint8_t>(y);
        break;
    case 0xC:
        channel->pan = y * 16;
        channel->update_flags |= kUpdatePan;
        break;
    case 0xD:  // unlimited here; the voice update clamps what it sends
        channel->pan -= y;
        channel->update_flags |= kUpdatePan;
        break;
    case 0xE:
        channel->pan += y;
        channel->update_flags |= kUpdatePan;
        break;
    case 0xF:
        if (y != 0) channel->porta_speed = static_cast<uint8_t>(y * 16);
        channel->porta_target = channel->note_period;
        // The new note's pitch still applies; only the restart of the sample is dropped.
        channel->update_flags &= static_cast<uint8_t>(~kUpdateTrigger);
        break;
    default:  // 0x01..0x0F, 0x51..0x5F
        break;
    }
}

}  // namespace traklet_internal
