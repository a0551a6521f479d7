// What an application may show about a song: its names and sizes.
#include "song/module.h"
#include "song/readers.h"
#include "traklet.h"

namespace traklet_internal {

extern "C" TRAKLET_API bool song_get_info(const Module* song, SongInfo* info) {
    if (song == nullptr || info == nullptr) return false;
    info->name = song->name;
    info->tracker_name = song->tracker_name;
    info->channels = song->channel_count;
    info->length = song->song_length > 0 ? song->song_length : 0;
    info->patterns = song->pattern_count;
    info->instruments = song->instrument_count > 0 ? song->instrument_count : 0;
    info->linear_frequencies = song->rules.pitch == kPitchLinear;
    info->version = song->version;
    info->format = song->format;
    info->format_name = song_format_name(song->format);
    info->tracker = song->tracker;
    return true;
}

extern "C" TRAKLET_API const char* song_get_instrument_name(const Module* song, int32_t instrument) {
    if (song == nullptr || song->instruments == nullptr || instrument < 0 ||
        instrument >= song->instrument_count)
        return nullptr;
    return song->instruments[instrument].name;
}

}  // namespace traklet_internal
