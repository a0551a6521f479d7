// trakletdec in real pipelines (GST_PLUGIN_PATH names the build's plugin directory):
//   1. filesrc ! trakletdec ! S16LE 44100 ! appsink: the duration query answers the song's
//      length to the frame; a flushing seek to 10 s (or the middle of a shorter song) gives
//      a segment starting there and a first buffer, marked DISCONT, at the start of the
//      library block holding it, with the render's data from there; a second seek back to
//      1.5 s while playing, then every buffer to EOS equal the render from that block on,
//      timestamps contiguous, the last ending at the duration; after EOS a seek to 0 plays
//      the song's start again.
//   2. playbin with a fakesink plays the song to EOS, choosing trakletdec by itself.
//   3. stereo-separation set to 0 after the first second has been pulled: what came before
//      is the song's own render, and within 10 blocks of the pull the rest to EOS is the
//      render at separation 0, byte for byte.
// usage: trakletdec_test SONG.xm REFERENCE.raw MONO.raw   (quibrender's once-through S16 renders
//        at 44100 Hz, as the song has it and with --stereo-separation 0)
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;
constexpr int kBlockFrames = 884;  // the library's 20 ms block at 44100 Hz
constexpr GstClockTime kTimeout = 60 * GST_SECOND;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        failures++;
    }
}

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) fatal(std::string("cannot open ") + path);
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

GstClockTime frame_time(uint64_t frame) { return gst_util_uint64_scale_int(frame, GST_SECOND, kRate); }

// Waits for one of `types` on the bus; an error ends the test.
GstMessage* wait_for(GstElement* pipeline, GstMessageType types) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, kTimeout, static_cast<GstMessageType>(types | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (message == nullptr) fatal("timed out waiting on the bus");
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        fatal(std::string("pipeline error: ") + error->message + " (" + (debug ? debug : "") + ")");
    }
    return message;
}

// A flushing seek in TIME, waited for.
void seek(GstElement* pipeline, GstClockTime to) {
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, static_cast<gint64>(to)))
        fatal("the seek was refused");
    gst_message_unref(wait_for(pipeline, GST_MESSAGE_ASYNC_DONE));
}

// The block holding `to`, as song_seek_ms lands.
uint64_t landing_frame(GstClockTime to) {
    const uint64_t ms = to / GST_MSECOND;
    return ms * kRate / 1000 / kBlockFrames * kBlockFrames;
}

// Pulls a sample and checks the first buffer after a seek to `to`.
uint64_t check_first_after_seek(GstAppSink* sink, GstClockTime to, const std::vector<uint8_t>& reference,
                                std::vector<uint8_t>& out) {
    GstSample* sample = gst_app_sink_try_pull_sample(sink, kTimeout);
    if (sample == nullptr) fatal("no buffer after the seek");
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const uint64_t frame = landing_frame(to);
    const std::string where = "seek to " + std::to_string(to / GST_MSECOND) + " ms: ";
    check(segment->format == GST_FORMAT_TIME && segment->start == to,
          where + "segment starts at " + std::to_string(segment->start));
    check(GST_BUFFER_PTS(buffer) == frame_time(frame),
          where + "first buffer at " + std::to_string(GST_BUFFER_PTS(buffer)) + " ns, expected the block at frame " +
              std::to_string(frame) + " (" + std::to_string(frame_time(frame)) + " ns)");
    check(GST_BUFFER_OFFSET(buffer) == frame, where + "first buffer's offset " + std::to_string(GST_BUFFER_OFFSET(buffer)));
    check(GST_BUFFER_PTS(buffer) <= to && GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer) > to,
          where + "the first buffer does not hold the target");
    check(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), where + "first buffer not marked DISCONT");
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const size_t at = frame * kFrameBytes;
    check(at + map.size <= reference.size() && std::memcmp(map.data, reference.data() + at, map.size) == 0,
          where + "first buffer's data differ from the render there");
    out.assign(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
    return frame;
}

void seek_test(const char* song, const std::vector<uint8_t>& reference) {
    const uint64_t frames = reference.size() / kFrameBytes;
    const GstClockTime duration = frame_time(frames);
    gchar* description = g_strdup_printf(
        "filesrc location=\"%s\" ! trakletdec name=dec ! audio/x-raw,format=S16LE,rate=%d ! appsink name=sink sync=false max-buffers=4",
        song, kRate);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == nullptr) fatal(std::string("pipeline: ") + error->message);
    GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));

    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_message_unref(wait_for(pipeline, GST_MESSAGE_ASYNC_DONE));
    gint64 answered = -1;
    check(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &answered), "no answer to the duration query");
    check(answered == static_cast<gint64>(duration), "duration " + std::to_string(answered) + " ns, the render lasts " +
                                                         std::to_string(duration) + " ns");
    std::printf("duration query: %" GST_TIME_FORMAT " (%llu frames)\n", GST_TIME_ARGS(answered),
                static_cast<unsigned long long>(frames));

    // Forward to 10 s (or the middle), then back while playing.
    const GstClockTime first = duration > 11 * GST_SECOND ? 10 * GST_SECOND : duration / 2 / GST_MSECOND * GST_MSECOND;
    seek(pipeline, first);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<uint8_t> data;
    const uint64_t first_frame = check_first_after_seek(sink, first, reference, data);
    std::printf("seek to %" GST_TIME_FORMAT ": first buffer at frame %llu, %" GST_TIME_FORMAT "\n", GST_TIME_ARGS(first),
                static_cast<unsigned long long>(first_frame), GST_TIME_ARGS(frame_time(first_frame)));

    const GstClockTime second = 1500 * GST_MSECOND;
    seek(pipeline, second);
    const uint64_t start = check_first_after_seek(sink, second, reference, data);
    uint64_t next = start + data.size() / kFrameBytes;
    GstClockTime end = frame_time(next);
    bool contiguous = true;
    for (;;) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, kTimeout);
        if (sample == nullptr) break;  // EOS (or a time-out, told apart below)
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        contiguous &= GST_BUFFER_OFFSET(buffer) == next && GST_BUFFER_PTS(buffer) == end;
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        data.insert(data.end(), map.data, map.data + map.size);
        next += map.size / kFrameBytes;
        end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    check(gst_app_sink_is_eos(sink), "no EOS after the song");
    check(contiguous, "timestamps or offsets not contiguous after the seek");
    check(end == duration, "the last buffer ends at " + std::to_string(end) + " ns, not at the duration");
    const size_t at = start * kFrameBytes;
    check(data.size() == reference.size() - at && std::memcmp(data.data(), reference.data() + at, data.size()) == 0,
          "after the seek to 1.5 s: " + std::to_string(data.size()) + " bytes to EOS, the render from frame " +
              std::to_string(start) + " has " + std::to_string(reference.size() - at) + (data.size() == reference.size() - at ? ", differing" : ""));
    std::printf("seek back to 1.5 s while playing: frame %llu on, %zu bytes to EOS, equal to the render\n",
                static_cast<unsigned long long>(start), data.size());

    // After the end, a seek plays the song again (as a player does when play is pressed at EOS).
    seek(pipeline, 0);
    check_first_after_seek(sink, 0, reference, data);
    std::printf("seek to 0 after EOS: the render's start again\n");
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

void on_element_added(GstBin*, GstBin*, GstElement* element, gpointer user_data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), "trakletdec") == 0) *static_cast<bool*>(user_data) = true;
}

void playbin_test(const char* song) {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (playbin == nullptr || sink == nullptr) fatal("no playbin or fakesink");
    g_object_set(sink, "sync", FALSE, nullptr);
    gchar* uri = gst_filename_to_uri(song, nullptr);
    g_object_set(playbin, "uri", uri, "audio-sink", sink, nullptr);
    g_free(uri);
    bool chosen = false;
    g_signal_connect(playbin, "deep-element-added", G_CALLBACK(on_element_added), &chosen);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    gst_message_unref(wait_for(playbin, GST_MESSAGE_EOS));
    check(chosen, "playbin played the song without trakletdec");
    std::printf("playbin: played to EOS through trakletdec\n");
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
}

void separation_test(const char* song, const std::vector<uint8_t>& reference, const std::vector<uint8_t>& mono) {
    gchar* description = g_strdup_printf(
        "filesrc location=\"%s\" ! trakletdec name=dec ! audio/x-raw,format=S16LE,rate=%d ! appsink name=sink sync=false max-buffers=4",
        song, kRate);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == nullptr) fatal(std::string("pipeline: ") + error->message);
    GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
    GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    gint separation = 0;
    g_object_get(dec, "stereo-separation", &separation, nullptr);
    check(separation == -1, "stereo-separation starts at " + std::to_string(separation) + ", not -1 (the song's own)");

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<uint8_t> data;
    size_t pulled = 0;  // bytes taken when the property was set
    for (;;) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, kTimeout);
        if (sample == nullptr) break;  // EOS (or a time-out, told apart below)
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        data.insert(data.end(), map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
        if (pulled == 0 && data.size() >= size_t{kRate} * kFrameBytes) {
            pulled = data.size();
            g_object_set(dec, "stereo-separation", 0, nullptr);
        }
    }
    check(gst_app_sink_is_eos(sink), "no EOS after the song");
    check(data.size() == mono.size() && pulled > 0, "the song at separation 0 is " + std::to_string(data.size()) +
                                                        " bytes, the render " + std::to_string(mono.size()));
    check(std::memcmp(data.data(), reference.data(), pulled) == 0, "before the change, not the song's own render");
    // The first frame from which everything equals the render at 0.
    size_t same = data.size() == mono.size() ? data.size() : 0;
    while (same >= kFrameBytes && std::memcmp(data.data() + same - kFrameBytes, mono.data() + same - kFrameBytes, kFrameBytes) == 0)
        same -= kFrameBytes;
    check(same <= pulled + 10 * kBlockFrames * kFrameBytes,
          "set after frame " + std::to_string(pulled / kFrameBytes) + ", the render at 0 only from frame " +
              std::to_string(same / kFrameBytes));
    std::printf("stereo-separation 0 set after frame %zu: the render at 0 from frame %zu on\n", pulled / kFrameBytes,
                same / kFrameBytes);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(dec);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: trakletdec_test SONG.xm REFERENCE.raw MONO.raw\n");
        return 2;
    }
    const std::vector<uint8_t> reference = read_file(argv[2]);
    if (reference.size() < 3 * kRate * kFrameBytes) fatal("the reference render is shorter than 3 s");
    seek_test(argv[1], reference);
    playbin_test(argv[1]);
    separation_test(argv[1], reference, read_file(argv[3]));
    if (failures > 0) return 1;
    std::printf("trakletdec: pipelines passed\n");
    return 0;
}
