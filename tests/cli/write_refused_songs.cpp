// Writes the songs the command-line tests feed to both tools: files the loader refuses
// for a reason it must name. Usage: write_refused_songs DIR
#include <cstdio>
#include <string>

#include "xm_writer.h"

namespace {

XmSong small_song() {
    XmSong song;
    song.orders = {0};
    song.patterns.resize(1);
    return song;
}

XmInstrument instrument_of(int samples) {
    XmInstrument instrument;
    for (int j = 0; j < samples; ++j) {
        XmSample sample;
        sample.data = {j, -j, j};
        instrument.samples.push_back(sample);
    }
    return instrument;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: write_refused_songs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    XmSong forty = small_song();
    forty.channel_count = 40;
    XmSong crowded = small_song();
    crowded.instruments = {instrument_of(1), instrument_of(1), instrument_of(33)};
    if (!xm_write_file(forty, dir + "/forty_channels.xm") || !xm_write_file(crowded, dir + "/33_samples.xm")) {
        fprintf(stderr, "write_refused_songs: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
