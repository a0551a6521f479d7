// What an application may show about a song: its names and sizes.
#include "song/info.h"

#include "song/module.h"
#include "song/readers.h"

namespace traklet_internal {

void song_fill_info(const Module* song, SongInfo* info) {
    info->name = song->name;
    info->tracker_name = song->tracker_name;
    info->channels = song->channel_count;
    // A negative stored length is reported as 0; so is a negative instrument count below.
    info->length = song->song_length > 0 ? song->song_length : 0;
    info->patterns = song->pattern_count;
    info->instruments = song->instrument_count > 0 ? song->instrument_count : 0;
    info->linear_frequencies = song->rules.pitch == kPitchLinear;
    info->version = song->version;
    info->format = song->format;
    info->format_name = song_format_name(song->format);
    info->tracker = song->tracker;
}

const char* song_instrument_name(const Module* song, int32_t instrument) {
    // An index equal to the count is already past the end, so 31 instruments answer 0 to 30. The
    // returned text lies inside the song's own instrument record and dies with it in song_release.
    if (song->instruments == nullptr || instrument >= song->instrument_count) return nullptr;
    return song->instruments[instrument].name;
}

}  // namespace traklet_internal
