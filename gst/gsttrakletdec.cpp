// trakletdec: XM songs in GStreamer, played by TRAKLET (plugin "traklet", libgsttraklet.so).
//
//   gst-launch-1.0 filesrc location=song.xm ! trakletdec ! audioconvert ! autoaudiosink
//   gst-launch-1.0 playbin uri=file:///path/to/song.xm
//
// The element takes the whole file on its sink pad (caps audio/x-mod, type=xm or mod, as GStreamer's
// own typefinder names XM files), loads it with song_load_memory when upstream ends, and then
// renders it from a task on its source pad: 16-bit or float stereo at any rate from 8000 to
// 192000 Hz, as downstream asks (S16LE at 44100 Hz when it leaves the choice), one library
// block (20 ms) a buffer, timestamped from the song's start. It ends after one pass
// (property repeat: n more passes, -1 never), answers the duration query, seeks in TIME
// (flushing: song_seek_ms, which lands at the start of the 20 ms block holding the target;
// the segment starts at the target, the buffers carry their true times) and posts the song's
// title, its tracker's name (application-name) and the container format "XM" as tags.
// Property stereo-separation (0..200 percent, -1 the song's own) is heard within a tick of
// the block being rendered, also when set while the song plays.
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstring>

#include "traklet.h"


GST_DEBUG_CATEGORY_STATIC(gst_traklet_dec_debug);
#define GST_CAT_DEFAULT gst_traklet_dec_debug

namespace {

constexpr int kRank = GST_RANK_PRIMARY + 3;  // above openmptdec (PRIMARY + 2) and modplug (PRIMARY)
constexpr guint kMaxFileBytes = 0x7fffffff;  // song_load_memory's limit
constexpr int kDefaultRepeat = 0;            // once through
constexpr int kSongsSeparation = -1;         // stereo-separation: the song's own

struct GstTrakletDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    // The file as it arrives (sink pad's streaming thread); freed once loaded.
    GByteArray* file;
    Module* song;          // loaded song, or null
    GstTagList* tags;      // the song's tags, pushed once with the first buffer

    // Set up by the first run of the task and by seeks, under the source pad's stream lock.
    gboolean rendering;    // song_render_start done at the negotiated rate and format
    gint rate;
    gboolean is_float;
    gint frame_bytes;      // 4 (S16) or 8 (F32)
    gint block_frames;     // the library's block at the rate: one buffer
    guint64 frame;         // the next buffer's first frame, counted from the song's start
    GstSegment segment;
    gboolean need_segment; // a segment event (and DISCONT) before the next buffer
    guint32 seek_seqnum;   // 0, or the seek's seqnum for the segment event after it
    gboolean sent_tags;

    gint repeat;           // property, taken by the task before each buffer (object lock)
    gint repeat_applied;
    gint separation;       // property: 0..200 percent, or kSongsSeparation (object lock)
    gint song_separation;  // the loaded song's own, for kSongsSeparation
};

struct GstTrakletDecClass {
    GstElementClass parent_class;
};

#define TRAKLET_STRINGIFY_TEXT(x) #x
#define TRAKLET_STRINGIFY(x) TRAKLET_STRINGIFY_TEXT(x)

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-mod, type = (string) { xm, mod }"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, layout = (string) interleaved, "
                    "rate = (int) [ " TRAKLET_STRINGIFY(TRAKLET_RATE_MIN) ", " TRAKLET_STRINGIFY(TRAKLET_RATE_MAX)
                    " ], channels = (int) 2"));

enum { PROP_0, PROP_REPEAT, PROP_STEREO_SEPARATION };

GType gst_traklet_dec_get_type();
#define GST_TRAKLET_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), gst_traklet_dec_get_type(), GstTrakletDec))

G_DEFINE_TYPE(GstTrakletDec, gst_traklet_dec, GST_TYPE_ELEMENT)


GstClockTime frames_to_time(guint64 frames, gint rate) {
    return gst_util_uint64_scale_int(frames, GST_SECOND, rate);
}

// A name as the file stores it, without trailing blanks, in UTF-8 (XM names are 8-bit text:
// taken as Latin-1 where they are not UTF-8 already). Null when empty.
gchar* song_text(const char* stored) {
    if (stored == nullptr) return nullptr;
    gsize length = strlen(stored);
    while (length > 0 && (stored[length - 1] == ' ' || stored[length - 1] == '\0')) --length;
    if (length == 0) return nullptr;
    if (g_utf8_validate(stored, static_cast<gssize>(length), nullptr)) return g_strndup(stored, length);
    return g_convert(stored, static_cast<gssize>(length), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
}

// Loads the collected file; posts an error and returns false when the library refuses it.
gboolean load_song(GstTrakletDec* self) {
    if (self->file == nullptr || self->file->len == 0) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The song is empty."), ("no data before the end of the stream"));
        return FALSE;
    }
    Module* song = song_load_memory(self->file->data, self->file->len, nullptr);
    if (song == nullptr) {
        const char* reason = song_load_error();
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Cannot load the song: %s.", reason), ("song_load_memory: %s", reason));
        return FALSE;
    }
    g_byte_array_unref(self->file);
    self->file = nullptr;

    GstTagList* tags = gst_tag_list_new_empty();
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
    SongInfo info;
    if (song_get_info(song, &info)) {
        if (gchar* title = song_text(info.name)) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, nullptr);
            g_free(title);
        }
        if (gchar* tracker = song_text(info.tracker_name[0] != 0 ? info.tracker_name : info.tracker)) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_APPLICATION_NAME, tracker, nullptr);
            g_free(tracker);
        }
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT,
                     info.format_name != nullptr && info.format_name[0] != 0 ? info.format_name : "XM", nullptr);

    GST_OBJECT_LOCK(self);
    self->song = song;
    self->tags = tags;
    self->song_separation = song_get_stereo_separation(song);
    if (self->separation != kSongsSeparation) song_set_stereo_separation(song, self->separation);
    GST_OBJECT_UNLOCK(self);
    GST_INFO_OBJECT(self, "loaded: %" GST_PTR_FORMAT, tags);
    return TRUE;
}

// Chooses the output downstream allows: S16LE at 44100 Hz where it can, otherwise its first
// choice, with the rate nearest 44100. Null when nothing fits.
GstCaps* choose_caps(GstTrakletDec* self) {
    GstCaps* allowed = gst_pad_get_allowed_caps(self->srcpad);
    if (allowed == nullptr) allowed = gst_pad_get_pad_template_caps(self->srcpad);  // not linked yet
    if (gst_caps_is_empty(allowed)) {
        gst_caps_unref(allowed);
        return nullptr;
    }
    GstCaps* preferred = gst_caps_from_string(
        "audio/x-raw, format = (string) S16LE, layout = (string) interleaved, rate = (int) " TRAKLET_STRINGIFY(
            TRAKLET_RATE_DEFAULT) ", channels = (int) 2");
    GstCaps* caps;
    if (gst_caps_can_intersect(allowed, preferred)) {
        caps = gst_caps_intersect(preferred, allowed);
        gst_caps_unref(allowed);
    } else {
        caps = gst_caps_truncate(allowed);  // downstream's first choice
        caps = gst_caps_make_writable(caps);
        GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_fixate_field_string(s, "format", "S16LE");
        gst_structure_fixate_field_nearest_int(s, "rate", TRAKLET_RATE_DEFAULT);
        gst_structure_fixate_field_nearest_int(s, "channels", 2);
        gst_structure_fixate_field_string(s, "layout", "interleaved");
    }
    gst_caps_unref(preferred);
    return gst_caps_fixate(caps);
}

// Negotiates and puts the song at its start for rendering. Under the stream lock.
gboolean start_render(GstTrakletDec* self) {
    GstCaps* caps = choose_caps(self);
    GstAudioInfo info;
    if (caps == nullptr || !gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_CHANNELS(&info) != 2 ||
        (GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_S16LE &&
         GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_F32LE) ||
        !song_set_rate(self->song, GST_AUDIO_INFO_RATE(&info))) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("no output format downstream takes: %" GST_PTR_FORMAT, caps));
        if (caps != nullptr) gst_caps_unref(caps);
        return FALSE;
    }
    self->rate = GST_AUDIO_INFO_RATE(&info);
    self->is_float = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE;
    self->frame_bytes = GST_AUDIO_INFO_BPF(&info);
    self->block_frames = traklet_block_frames(self->rate);

    GST_OBJECT_LOCK(self);
    self->repeat_applied = self->repeat;
    GST_OBJECT_UNLOCK(self);
    song_set_repeat(self->song, self->repeat_applied);
    if (!song_render_start(self->song)) {
        gst_caps_unref(caps);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Cannot start the render."), ("song_render_start failed"));
        return FALSE;
    }
    gchar* stream_id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
    GstEvent* start = gst_event_new_stream_start(stream_id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    g_free(stream_id);
    gst_pad_push_event(self->srcpad, start);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    self->rendering = TRUE;
    self->frame = 0;
    self->need_segment = TRUE;
    GST_INFO_OBJECT(self, "rendering at %d Hz, %s", self->rate, self->is_float ? "F32LE" : "S16LE");
    return TRUE;
}

void push_eos(GstTrakletDec* self) {
    GstEvent* eos = gst_event_new_eos();
    if (self->seek_seqnum != 0) gst_event_set_seqnum(eos, self->seek_seqnum);
    gst_pad_push_event(self->srcpad, eos);
}

// The task: one block a run.
void render_loop(gpointer user_data) {
    GstTrakletDec* self = GST_TRAKLET_DEC(user_data);
    GstFlowReturn flow = GST_FLOW_OK;
    gint frames = 0;
    GstBuffer* buffer = nullptr;
    GstMapInfo map;

    if (!self->rendering && !start_render(self)) {
        flow = GST_FLOW_NOT_NEGOTIATED;
        goto pause;
    }
    GST_OBJECT_LOCK(self);
    if (self->repeat != self->repeat_applied) {
        self->repeat_applied = self->repeat;
        song_set_repeat(self->song, self->repeat_applied);
    }
    GST_OBJECT_UNLOCK(self);

    if (self->need_segment) {
        GstEvent* segment = gst_event_new_segment(&self->segment);
        if (self->seek_seqnum != 0) gst_event_set_seqnum(segment, self->seek_seqnum);
        gst_pad_push_event(self->srcpad, segment);
    }
    if (!self->sent_tags && self->tags != nullptr) {
        gst_pad_push_event(self->srcpad, gst_event_new_tag(gst_tag_list_ref(self->tags)));
        self->sent_tags = TRUE;
    }

    buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(self->block_frames) * self->frame_bytes, nullptr);
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    frames = self->is_float
                 ? song_render_float(self->song, reinterpret_cast<float*>(map.data), self->block_frames, nullptr)
                 : song_render(self->song, reinterpret_cast<int16_t*>(map.data), self->block_frames, nullptr);
#if G_BYTE_ORDER == G_BIG_ENDIAN
    // The library writes in the machine's order; the caps say little-endian.
    if (self->is_float) {
        guint32* values = reinterpret_cast<guint32*>(map.data);
        for (gint i = 0; i < 2 * frames; ++i) values[i] = GUINT32_SWAP_LE_BE(values[i]);
    } else {
        guint16* values = reinterpret_cast<guint16*>(map.data);
        for (gint i = 0; i < 2 * frames; ++i) values[i] = GUINT16_SWAP_LE_BE(values[i]);
    }
#endif
    gst_buffer_unmap(buffer, &map);
    if (frames <= 0) {  // the song has ended
        gst_buffer_unref(buffer);
        flow = GST_FLOW_EOS;
        goto pause;
    }
    gst_buffer_set_size(buffer, static_cast<gsize>(frames) * self->frame_bytes);
    {
        const GstClockTime start = frames_to_time(self->frame, self->rate);
        const GstClockTime end = frames_to_time(self->frame + frames, self->rate);
        if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) && start >= self->segment.stop) {
            gst_buffer_unref(buffer);
            flow = GST_FLOW_EOS;
            goto pause;
        }
        GST_BUFFER_PTS(buffer) = start;
        GST_BUFFER_DURATION(buffer) = end - start;
        GST_BUFFER_OFFSET(buffer) = self->frame;
        GST_BUFFER_OFFSET_END(buffer) = self->frame + frames;
        if (self->need_segment) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->need_segment = FALSE;
        self->frame += frames;
        self->segment.position = end;
    }
    flow = gst_pad_push(self->srcpad, buffer);
    if (flow != GST_FLOW_OK) goto pause;
    if (frames < self->block_frames) {  // the song ended within this block
        flow = GST_FLOW_EOS;
        goto pause;
    }
    return;

pause:
    GST_DEBUG_OBJECT(self, "pausing the task: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->srcpad);
    if (flow == GST_FLOW_EOS) {
        push_eos(self);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        if (flow != GST_FLOW_NOT_NEGOTIATED || self->rendering) GST_ELEMENT_FLOW_ERROR(self, flow);
        push_eos(self);
    }
}

// Upstream has delivered the whole file: load it and start rendering.
gboolean start_task(GstTrakletDec* self) {
    if (self->song == nullptr && !load_song(self)) return FALSE;
    return gst_pad_start_task(self->srcpad, render_loop, self, nullptr);
}

GstFlowReturn sink_chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstTrakletDec* self = GST_TRAKLET_DEC(parent);
    if (self->song != nullptr) {  // more data after a loaded song: not ours to read
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    const gsize size = gst_buffer_get_size(buffer);
    if (self->file == nullptr) self->file = g_byte_array_new();
    if (size > kMaxFileBytes - self->file->len) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The file is too large for a song."),
                          ("more than %u bytes", kMaxFileBytes));
        return GST_FLOW_ERROR;
    }
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        g_byte_array_append(self->file, map.data, static_cast<guint>(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

// Upstream's events describe the file, not the sound: only its end matters here.
gboolean sink_event(GstPad*, GstObject* parent, GstEvent* event) {
    GstTrakletDec* self = GST_TRAKLET_DEC(parent);
    gboolean result = TRUE;
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        result = start_task(self);
        if (!result) gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
    gst_event_unref(event);
    return result;
}

// A flushing seek in TIME: the song moves to the block holding the target, the segment
// starts at the target, and the next buffer carries the block's own time.
gboolean do_seek(GstTrakletDec* self, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate != 1.0 || !(flags & GST_SEEK_FLAG_FLUSH) || self->song == nullptr) {
        GST_DEBUG_OBJECT(self, "refusing %" GST_PTR_FORMAT, event);
        return FALSE;
    }
    const guint32 seqnum = gst_event_get_seqnum(event);
    GstEvent* flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->srcpad, flush_start);
    gst_pad_pause_task(self->srcpad);
    GST_PAD_STREAM_LOCK(self->srcpad);

    gboolean ok = self->rendering || start_render(self);
    if (ok) {
        GstSegment segment = self->segment;
        gboolean update;
        ok = gst_segment_do_seek(&segment, rate, format, flags, start_type, start, stop_type, stop, &update);
        const guint64 ms = segment.position / GST_MSECOND;
        if (ok) ok = song_seek_ms(self->song, static_cast<int64_t>(ms));
        if (ok) {
            // Where it landed: the start of the block holding `ms`.
            self->frame = static_cast<guint64>(song_get_frame(self->song));
            const guint64 block = self->frame / static_cast<guint64>(self->block_frames);
            segment.position = frames_to_time(self->frame, self->rate);
            self->segment = segment;
            self->need_segment = TRUE;
            self->seek_seqnum = seqnum;
            GST_INFO_OBJECT(self, "seek to %" GST_TIME_FORMAT ": block %" G_GUINT64_FORMAT " at %" GST_TIME_FORMAT,
                            GST_TIME_ARGS(segment.start), block, GST_TIME_ARGS(segment.position));
        }
    }
    GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->srcpad, flush_stop);
    gst_pad_start_task(self->srcpad, render_loop, self, nullptr);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return ok;
}

gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstTrakletDec* self = GST_TRAKLET_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean result = do_seek(self, event);
        gst_event_unref(event);
        return result;
    }
    return gst_pad_event_default(pad, parent, event);
}

// One pass's length: the duration when the song plays once (repeat 0).
gboolean song_length(GstTrakletDec* self, GstFormat format, gint64* value) {
    GST_OBJECT_LOCK(self);
    Module* song = self->song;
    const gboolean once = self->repeat == 0;
    const gint rate = self->rendering ? self->rate : TRAKLET_RATE_DEFAULT;
    GST_OBJECT_UNLOCK(self);
    if (song == nullptr || !once) return FALSE;
    const int64_t frames = song_duration_frames(song);  // at the song's rate: 44100 until negotiated
    if (frames < 0) return FALSE;
    if (format == GST_FORMAT_TIME) {
        *value = static_cast<gint64>(frames_to_time(static_cast<guint64>(frames), rate));
    } else if (format == GST_FORMAT_DEFAULT) {
        *value = frames;
    } else {
        return FALSE;
    }
    return TRUE;
}

gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstTrakletDec* self = GST_TRAKLET_DEC(parent);
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format;
            gint64 value;
            gst_query_parse_duration(query, &format, nullptr);
            if (!song_length(self, format, &value)) return FALSE;
            gst_query_set_duration(query, format, value);
            return TRUE;
        }
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, nullptr);
            if (format != GST_FORMAT_TIME || self->song == nullptr) return FALSE;
            GST_OBJECT_LOCK(self);
            const gint64 position = static_cast<gint64>(self->segment.position);
            GST_OBJECT_UNLOCK(self);
            gst_query_set_position(query, GST_FORMAT_TIME, position);
            return TRUE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            if (format != GST_FORMAT_TIME) return FALSE;
            gint64 duration = -1;
            if (!song_length(self, GST_FORMAT_TIME, &duration)) duration = -1;
            gst_query_set_seeking(query, GST_FORMAT_TIME, self->song != nullptr, 0, duration);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

gboolean src_activate_mode(GstPad* pad, GstObject*, GstPadMode mode, gboolean active) {
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    return active ? TRUE : gst_pad_stop_task(pad);
}

// Back to the state before any data: no file, no song, no render.
void reset(GstTrakletDec* self) {
    GST_OBJECT_LOCK(self);
    Module* song = self->song;
    self->song = nullptr;
    GstTagList* tags = self->tags;
    self->tags = nullptr;
    GST_OBJECT_UNLOCK(self);
    song_free(song);
    if (tags != nullptr) gst_tag_list_unref(tags);
    if (self->file != nullptr) g_byte_array_unref(self->file);
    self->file = nullptr;
    self->rendering = FALSE;
    self->frame = 0;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->need_segment = TRUE;
    self->seek_seqnum = 0;
    self->sent_tags = FALSE;
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstTrakletDec* self = GST_TRAKLET_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset(self);
    const GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_traklet_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset(self);  // the task stopped with the pads
    return result;
}

// The separation goes to a loaded song at once: the library takes it from any thread while
// the task renders. Under the object lock, so that the song is not freed meanwhile.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstTrakletDec* self = GST_TRAKLET_DEC(object);
    if (id != PROP_REPEAT && id != PROP_STEREO_SEPARATION) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(self);
    if (id == PROP_REPEAT) {
        self->repeat = g_value_get_int(value);
    } else {
        self->separation = g_value_get_int(value);
        if (self->song != nullptr)
            song_set_stereo_separation(self->song, self->separation != kSongsSeparation ? self->separation
                                                                                        : self->song_separation);
    }
    GST_OBJECT_UNLOCK(self);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstTrakletDec* self = GST_TRAKLET_DEC(object);
    if (id != PROP_REPEAT && id != PROP_STEREO_SEPARATION) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(self);
    g_value_set_int(value, id == PROP_REPEAT ? self->repeat : self->separation);
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject* object) {
    reset(GST_TRAKLET_DEC(object));
    G_OBJECT_CLASS(gst_traklet_dec_parent_class)->finalize(object);
}

void gst_traklet_dec_class_init(GstTrakletDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    g_object_class_install_property(
        object_class, PROP_REPEAT,
        g_param_spec_int("repeat", "Repeat",
                         "Passes through the song after the first: 0 plays it once, -1 without end", -1, G_MAXINT,
                         kDefaultRepeat, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object_class, PROP_STEREO_SEPARATION,
        g_param_spec_int("stereo-separation", "Stereo separation",
                         "How far apart the channels sound, in percent: 0 mono, 100 as the song has them, 200 twice "
                         "as wide; -1 the song's own (100 for XM)",
                         -1, 200, kSongsSeparation,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_STRINGS)));
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "TRAKLET XM decoder", "Codec/Decoder/Audio",
                                          "Plays XM (FastTracker 2) modules with TRAKLET, bit-exactly",
                                          "TRAKLET developers <traklet@invalid>");
    element_class->change_state = change_state;
}

void gst_traklet_dec_init(GstTrakletDec* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, src_event);
    gst_pad_set_query_function(self->srcpad, src_query);
    gst_pad_set_activatemode_function(self->srcpad, src_activate_mode);
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->repeat = kDefaultRepeat;
    self->repeat_applied = kDefaultRepeat;
    self->separation = kSongsSeparation;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gst_traklet_dec_debug, "trakletdec", 0, "TRAKLET XM decoder");
    return gst_element_register(plugin, "trakletdec", kRank, gst_traklet_dec_get_type());
}

}  // namespace

// The project states no licence of its own, so the plugin says "unknown" (GStreamer loads it).
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, traklet, "XM module playback with TRAKLET", plugin_init,
                  TRAKLET_VERSION_STRING, GST_LICENSE_UNKNOWN, "TRAKLET", "https://traklet.invalid/")
