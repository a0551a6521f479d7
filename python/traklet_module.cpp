// The Python module `traklet` (pybind11): XM songs rendered into NumPy arrays.
//
//   import traklet
//   song = traklet.Song("song.xm")            # or the file's bytes
//   song.info, song.duration_ms
//   pcm = song.render()                        # once through: int16 array of shape (frames, 2)
//   pcm = song.render(10, rate=48000, dtype="float32")
//   for block in song.blocks(frames=4096): ...
//   rows = song.events()                       # events of the frames handed out since the last call
//   song.stereo_separation = 50                # percent, 0 (mono) .. 200; heard from the next tick
//
// Everything here is a thin layer over traklet.h; NumPy holds the samples and the events.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "traklet.h"

namespace py = pybind11;

namespace {

constexpr int32_t kMinRate = TRAKLET_RATE_MIN;
constexpr int32_t kMaxRate = TRAKLET_RATE_MAX;

// Raised when a song cannot be loaded; its message is song_load_error's reason.
PyObject* load_error = nullptr;

// The NumPy record of one event, laid out as SongEvent.
py::dtype event_dtype() {
    return py::dtype(py::module_::import("numpy").attr("dtype")(
        py::dict(py::arg("names") = py::make_tuple("kind", "order", "row", "frame"),
                 py::arg("formats") = py::make_tuple("i4", "i4", "i4", "i8"),
                 py::arg("offsets") = py::make_tuple(offsetof(SongEvent, kind), offsetof(SongEvent, order),
                                                     offsetof(SongEvent, row), offsetof(SongEvent, frame)),
                 py::arg("itemsize") = sizeof(SongEvent))));
}

// A name as stored, without trailing blanks, as text (XM names are 8-bit: Latin-1).
py::str stored_text(const char* text) {
    size_t length = text == nullptr ? 0 : std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(length), nullptr));
}

// One render call at a time on a song: another thread's call is refused rather than waited
// for (waiting on it while holding the interpreter's lock could deadlock).
struct InUse {
    std::unique_lock<std::mutex> lock;
    explicit InUse(std::mutex& mutex) : lock(mutex, std::try_to_lock) {
        if (!lock.owns_lock()) throw std::runtime_error("the song is being rendered on another thread");
    }
};

// How one render goes: its rate, sample type and length.
struct RenderSettings {
    int32_t rate;
    bool is_float;
    int64_t frames;  // frames to hand out, or -1: once through, to the song's end
};

class Song {
  public:
    explicit Song(const py::object& source) {
        py::object bytes = source;
        if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
            bytes = py::module_::import("pathlib").attr("Path")(source).attr("read_bytes")();
        }
        py::buffer_info data = py::buffer(bytes).request();
        if (data.ndim > 1 && !(data.strides.empty() || data.strides.back() == data.itemsize))
            throw py::value_error("Song() takes a path or a contiguous bytes-like object");
        const size_t size = static_cast<size_t>(data.size) * static_cast<size_t>(data.itemsize);
        {
            py::gil_scoped_release unlocked;
            song_ = song_load_memory(data.ptr, size, nullptr);
        }
        if (song_ == nullptr) {
            PyErr_SetString(load_error, song_load_error());
            throw py::error_already_set();
        }
        song_take_events(song_, nullptr, 0);  // keep events from every render's start on
    }
    ~Song() { song_free(song_); }
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    py::dict info() const {
        SongInfo info{};
        song_get_info(song_, &info);
        py::dict d;
        d["name"] = stored_text(info.name);
        // The stored tracker name, or the one the reader tells (a MOD stores none).
        d["tracker"] = stored_text(info.tracker_name[0] != 0 ? info.tracker_name : info.tracker);
        d["format"] = info.format_name;
        d["channels"] = info.channels;
        d["length"] = info.length;
        d["patterns"] = info.patterns;
        d["instruments"] = info.instruments;
        d["linear_frequencies"] = info.linear_frequencies;
        d["version"] = info.version;
        return d;
    }

    // One pass in milliseconds at the rate of the last render (44100 Hz before any), or None.
    py::object duration_ms() const {
        const int64_t ms = song_duration_ms(song_);
        return ms < 0 ? py::none() : py::object(py::int_(ms));
    }

    RenderSettings settings(const py::object& seconds, int32_t rate, const py::object& dtype) const {
        if (rate < kMinRate || rate > kMaxRate)
            throw py::value_error("rate " + std::to_string(rate) + " is out of range (" + std::to_string(kMinRate) + ".." + std::to_string(kMaxRate) + ")");
        const py::dtype type = py::dtype::from_args(dtype);
        const std::string order = py::str(type.attr("byteorder"));
        const bool native = order == "=" || order == "|";  // NumPy writes the machine's own order as "="
        RenderSettings s{rate, false, -1};
        if (type.kind() == 'i' && type.itemsize() == 2 && native) {
            s.is_float = false;
        } else if (type.kind() == 'f' && type.itemsize() == 4 && native) {
            s.is_float = true;
        } else {
            throw py::value_error("dtype must be int16 or float32");
        }
        if (!seconds.is_none()) {
            const double length = seconds.cast<double>();
            if (!(length >= 0) || length * rate > 4e9) throw py::value_error("seconds must be from 0 to a few hours");
            s.frames = static_cast<int64_t>(std::ceil(length * rate));  // as quibrender --seconds
        }
        return s;
    }

    // Puts the song at its start for a render; returns the render's number.
    uint64_t start(const RenderSettings& s) {
        song_set_rate(song_, s.rate);
        // A fixed length plays on through the song's repeats; otherwise it ends after one pass.
        song_set_repeat(song_, s.frames < 0 ? 0 : -1);
        if (!song_render_start(song_)) throw std::bad_alloc();
        return ++renders_;
    }

    // Renders up to `frames` frames into a new (frames, 2) array, shortened at the song's end.
    py::array render_frames(int64_t frames, bool is_float) {
        py::array out = is_float ? py::array(py::array_t<float>({frames, int64_t{2}}))
                                 : py::array(py::array_t<int16_t>({frames, int64_t{2}}));
        void* data = out.mutable_data();
        int64_t done = 0;
        {
            py::gil_scoped_release unlocked;
            while (done < frames) {
                const int32_t ask = static_cast<int32_t>(std::min<int64_t>(frames - done, 1 << 20));
                const int32_t got =
                    is_float ? song_render_float(song_, static_cast<float*>(data) + 2 * done, ask, nullptr)
                             : song_render(song_, static_cast<int16_t*>(data) + 2 * done, ask, nullptr);
                done += got;
                if (got < ask) break;
            }
        }
        if (done < frames) out.resize({done, int64_t{2}}, false);
        return out;
    }

    py::array render(const py::object& seconds, int32_t rate, const py::object& dtype) {
        const RenderSettings s = settings(seconds, rate, dtype);
        InUse in_use(mutex_);
        start(s);
        int64_t frames = s.frames;
        if (frames < 0) {
            frames = song_duration_frames(song_);  // one pass, to the frame
            if (frames < 0) throw py::value_error("the song neither repeats nor stops within 60 minutes: give seconds");
        }
        return render_frames(frames, s.is_float);
    }

    py::object blocks(const py::object& seconds, int32_t rate, const py::object& dtype, int64_t frames);

    int32_t stereo_separation() const { return song_get_stereo_separation(song_); }
    // The library takes it from any thread, also while another renders the song.
    void set_stereo_separation(int32_t percent) {
        if (!song_set_stereo_separation(song_, percent))
            throw py::value_error("stereo_separation " + std::to_string(percent) + " is out of range (0..200)");
    }

    py::array events() {
        int64_t count = 0;
        py::array out(event_dtype(), std::vector<py::ssize_t>{0});
        for (;;) {
            out.resize({count + 256}, false);
            const int32_t got =
                song_take_events(song_, static_cast<SongEvent*>(out.mutable_data()) + count, 256);
            count += got;
            if (got < 256) break;
        }
        out.resize({count}, false);
        return out;
    }

    Module* song_ = nullptr;
    std::mutex mutex_;       // held by the render call under way
    uint64_t renders_ = 0;   // renders started: a block iterator belongs to one
};

// The iterator `Song.blocks` returns: arrays of `frames` frames (the last may be shorter)
// from a render of its own; another render of the song ends it.
class BlockIterator {
  public:
    BlockIterator(py::object owner, Song& song, RenderSettings s, int64_t frames, uint64_t render)
        : owner_(std::move(owner)), song_(song), settings_(s), frames_(frames), render_(render), left_(s.frames) {}

    py::array next() {
        InUse in_use(song_.mutex_);
        if (render_ != song_.renders_) throw std::runtime_error("the song was rendered again since blocks() began");
        if (finished_ || left_ == 0) throw py::stop_iteration();
        const int64_t ask = left_ < 0 ? frames_ : std::min(frames_, left_);
        py::array block = song_.render_frames(ask, settings_.is_float);
        const int64_t got = block.shape(0);
        if (left_ > 0) left_ -= got;
        if (got < ask) finished_ = true;
        if (got == 0) throw py::stop_iteration();
        return block;
    }

  private:
    py::object owner_;  // keeps the song alive
    Song& song_;
    RenderSettings settings_;
    int64_t frames_;
    uint64_t render_;
    int64_t left_;      // frames still to hand out, or -1: to the song's end
    bool finished_ = false;
};

py::object Song::blocks(const py::object& seconds, int32_t rate, const py::object& dtype, int64_t frames) {
    if (frames <= 0 || frames > (1 << 24)) throw py::value_error("frames must be from 1 to 16777216");
    const RenderSettings s = settings(seconds, rate, dtype);
    uint64_t render;
    {
        InUse in_use(mutex_);
        render = start(s);
    }
    return py::cast(BlockIterator(py::cast(this), *this, s, frames, render));
}

}  // namespace

PYBIND11_MODULE(traklet, m) {
    m.doc() = "XM tracker modules rendered by TRAKLET into NumPy arrays";
    m.attr("__version__") = traklet_version();
    load_error = PyErr_NewExceptionWithDoc("traklet.LoadError",
                                           "The song cannot be loaded; the message says why (song_load_error).",
                                           PyExc_ValueError, nullptr);
    m.attr("LoadError") = py::handle(load_error);
    m.attr("ROW") = static_cast<int>(SONG_EVENT_ROW);
    m.attr("ORDER") = static_cast<int>(SONG_EVENT_ORDER);
    m.attr("LOOP") = static_cast<int>(SONG_EVENT_LOOP);
    m.attr("END") = static_cast<int>(SONG_EVENT_END);

    py::class_<BlockIterator>(m, "BlockIterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &BlockIterator::next);

    py::class_<Song>(m, "Song", "A loaded XM song: Song(path) or Song(bytes).")
        .def(py::init<const py::object&>(), py::arg("source"))
        .def_property_readonly("info", &Song::info,
                               "name, tracker, channels, length (orders), patterns, instruments, "
                               "linear_frequencies, version")
        .def_property_readonly("duration_ms", &Song::duration_ms,
                               "One pass in milliseconds (None when it neither repeats nor stops within 60 minutes)")
        .def("render", &Song::render, py::arg("seconds") = py::none(), py::arg("rate") = 44100,
             py::arg("dtype") = "int16",
             "Renders from the start: once through (seconds=None) or `seconds` long, at `rate` Hz, as an "
             "int16 or float32 array of shape (frames, 2)")
        .def("blocks", &Song::blocks, py::arg("seconds") = py::none(), py::arg("rate") = 44100,
             py::arg("dtype") = "int16", py::arg("frames") = 4096,
             "The same render as arrays of `frames` frames, one at a time")
        .def_property("stereo_separation", &Song::stereo_separation, &Song::set_stereo_separation,
                      "How far apart the channels sound, in percent: 0 mono, 200 twice as wide, the song's own "
                      "(100 for XM) until set; kept for later renders, heard from the next tick of one under way")
        .def("events", &Song::events,
             "Events of the frames handed out since the last call, as a record array "
             "(kind, order, row, frame): traklet.ROW, ORDER, LOOP, END");
}
