// quibrender: renders XM songs to audio files (WAV, FLAC, Ogg Vorbis, MP3 or raw PCM)
// through the library's offline render, which gives the very bytes the player would
// stream, at 44100 Hz or the rate --rate names; --float writes the mix as 32-bit floats,
// --bits 24 as 24-bit samples. ".opus" is refused at rates its encoder does not take:
// resampling would change the sound.
//
//   quibrender [options] IN.xm OUT.wav|OUT.flac|...|-        one song; OUT's extension picks
//   quibrender [options] IN... -o DIR [--format F] [-j N]    files and directories, in parallel
//   quibrender --info [--json] IN...                         what the songs are, no rendering
//
// By default a song is rendered once through and ends where it starts to repeat or stops
// (the library's song_set_repeat); --repeat N plays N more passes. A song that never does
// stops after kOnceCapSeconds, or after --max-seconds. A batch renders each song on a
// thread of its own (at most -j at once, each with its own loaded song and engine), so
// every output is what the one-file form writes; a song that fails is reported and the
// others go on.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_writer.h"
#include "render_song.h"
#include "render_target.h"
#include "song_files.h"
#include "song_info_text.h"
#include "traklet.h"

namespace {

constexpr int32_t kDefaultRate = TRAKLET_RATE_DEFAULT;  // the library's rate until song_set_rate
constexpr int32_t kMinRate = TRAKLET_RATE_MIN;
constexpr int32_t kMaxRate = TRAKLET_RATE_MAX;
constexpr int64_t kOnceCapSeconds = 60 * 60;
constexpr int kMaxJobs = 256;

// The library's block at `rate`: --blocks counts these.
int32_t block_frames(int32_t rate) { return traklet_block_frames(rate); }

// The most a WAV's 32-bit sizes can describe (about 6.7 hours of 16-bit samples at
// 44100 Hz, two thirds of that in 24 bits, half in floats); raw output keeps the same cap.
int64_t max_frames(bool float_samples, bool pcm24) {
    return static_cast<int64_t>(float_samples ? kWavFloatMaxDataBytes / 8 : kWavMaxDataBytes / (pcm24 ? 6 : 4));
}

// Set by Ctrl-C, a termination request or a hang-up; every render stops at its next chunk.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
void on_signal(int) { interrupted.store(1, std::memory_order_relaxed); }

// File callbacks over stdio: no state of their own, so loads on several threads may use them.
void* file_open(const char* name) { return fopen(name, "rb"); }
void file_close(void* handle) { fclose(static_cast<FILE*>(handle)); }
int32_t file_read(void* buffer, int32_t count, void* handle) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(handle)));
}
void file_seek(void* handle, int32_t offset, int8_t mode) {
    const int whence = mode == 1 ? SEEK_CUR : mode == 2 ? SEEK_END : SEEK_SET;
    fseek(static_cast<FILE*>(handle), offset, whence);
}
int32_t file_tell(void* handle) { return static_cast<int32_t>(ftell(static_cast<FILE*>(handle))); }

struct Options {
    std::vector<std::string> inputs;  // the positional arguments
    std::string out_dir;              // -o DIR: a batch
    const AudioFormat* format = nullptr;  // --format (a batch); null: WAV
    int32_t rate = kDefaultRate;  // frames per second, kMinRate..kMaxRate
    bool float_samples = false;   // --float
    bool pcm24 = false;           // --bits 24
    int64_t frames = -1;          // fixed length, or -1: once through
    int32_t repeat = 0;           // passes after the first, when not a fixed length
    int64_t once_cap = -1;        // frames once through; -1: kOnceCapSeconds at the rate
    bool trim = false;            // --trim
    bool stems = false;           // --stems
    bool info = false;            // --info
    bool json = false;            // --json
    bool quiet = false;           // -q
    bool verbose = false;         // -v
    int jobs = 0;                 // -j; 0: the number of cores
    int32_t stereo_separation = -1;  // --stereo-separation, 0..200; -1: the song's own
};

void usage(FILE* to) {
    fprintf(to,
            "usage: quibrender [options] IN.xm OUT     one song; OUT's extension picks the format\n"
            "       quibrender [options] IN.xm -       raw PCM to standard output\n"
            "       quibrender [options] IN... -o DIR  files and directories (walked for .xm files)\n"
            "       quibrender --info [--json] IN...   what the songs are; nothing is rendered\n"
            "       quibrender --version\n"
            "Renders each song once through (at most %lld minutes) as 16-bit stereo at %d Hz.\n"
            "OUT's extension picks the format: .wav (also without extension), .flac, .ogg,\n"
            ".opus, .mp3, .raw (16-bit little-endian PCM); this build writes: %s.\n"
            "  --rate R     render at R frames per second, %d to %d (e.g. --rate 48000)\n"
            "  --float      32-bit float samples, the mix before its 16-bit rounding (1.0 is full\n"
            "               scale, louder is kept): float WAV, raw little-endian floats, 24-bit FLAC\n"
            "  --bits 24    24-bit samples, the same mix rounded to 24 bits: WAV, FLAC and raw\n"
            "  --seconds S  render S seconds instead (rounded up to a whole frame)\n"
            "  --blocks N   render N blocks instead (a block is 20 ms rounded up to a multiple of\n"
            "               4 frames: %d frames at %d Hz, 960 at 48000 Hz)\n"
            "  --repeat N   play the song N more times after the first pass\n"
            "  --max-seconds S  once through (or with its repeats), but stop after S seconds at most\n"
            "  --trim       leave out the silence after the last frame with sound (once through)\n"
            "  --stems      one output per channel, NAME.chNN.EXT: that channel alone, the song's\n"
            "               whole length (the others at volume 0)\n"
            "  --stereo-separation N  how far apart the channels sound, 0 (mono) to 200 percent\n"
            "               (twice as wide); the song's own by default, 100 for XM\n"
            "Many songs:\n"
            "  -o DIR       write each song to DIR, under its path below the directory named (a\n"
            "               file named itself: under its own name), with the format's extension\n"
            "  --format F   wav (the default), flac, ogg, opus, mp3 or raw\n"
            "  -j N         render N songs at once, each on a thread (default: the cores, here %u)\n"
            "  -q           no progress line;  -v  a line per song with its length and speed\n"
            "  --info       name, tracker, format, channels, orders, patterns, instruments and\n"
            "               once-through length of each song;  --json  one JSON object a line\n"
            "A song that cannot be loaded or written is reported and the others go on; the exit\n"
            "code is then 1. On a terminal a progress line is redrawn in place.\n"
            "Examples: quibrender --rate 48000 --float song.xm song.wav\n"
            "          quibrender --format flac -o flac/ music/\n",
            static_cast<long long>(kOnceCapSeconds / 60), kDefaultRate, audio_format_list(kDefaultRate).c_str(),
            kMinRate, kMaxRate, block_frames(kDefaultRate), kDefaultRate,
            std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1u);
}

int fail(const char* format, const std::string& what, const char* detail = nullptr) {
    fprintf(stderr, "quibrender: ");
    fprintf(stderr, format, what.c_str());
    if (detail != nullptr) fprintf(stderr, ": %s", detail);
    fprintf(stderr, "\n");
    return 1;
}

// A length option's value in frames at `rate`, or -1 after printing what is wrong.
int64_t length_frames(const std::string& arg, const char* text, int32_t rate, int64_t most) {
    char* end = nullptr;
    errno = 0;
    if (arg == "--blocks") {
        const int64_t block = block_frames(rate);
        const long long blocks = strtoll(text, &end, 10);
        if (errno != 0 || end == text || *end != '\0' || blocks <= 0 || blocks > most / block) {
            fail("--blocks wants a whole number of blocks from 1 to %s", std::to_string(most / block));
            return -1;
        }
        return blocks * block;
    }
    const double seconds = strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds * rate > static_cast<double>(most)) {
        fail((arg + " wants a number of seconds above 0 and up to %s").c_str(), std::to_string(most / rate));
        return -1;
    }
    return static_cast<int64_t>(std::ceil(seconds * rate));
}

// The format --format names: an extension without its dot (wav, flac, ogg, opus, mp3, raw).
const AudioFormat* format_named(const std::string& name) {
    if (name.empty() || name.find_first_of("./\\:") != std::string::npos) return nullptr;
    return audio_format_for("x." + name);
}

// A whole number from `text` within first..last, or false.
bool whole_number(const char* text, long long first, long long last, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= first && value <= last;
}

// Parses the command line; returns false after printing what is wrong.
bool parse(int argc, char** argv, Options& options) {
    // Lengths count frames at the rate, which may come later on the line.
    std::string length_arg;
    const char* length_text = nullptr;
    const char* max_seconds_text = nullptr;
    bool out_dir_given = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            exit(0);
        }
        if (arg == "--version") {
            printf("quibrender %s (%s: %s)\n", traklet_version(), audio_backend_name().c_str(),
                   audio_format_list(kDefaultRate).c_str());
            exit(0);
        }
        // Flags without a value.
        bool* flag = arg == "--float"             ? &options.float_samples
                     : arg == "--trim"            ? &options.trim
                     : arg == "--stems"           ? &options.stems
                     : arg == "--info"            ? &options.info
                     : arg == "--json"            ? &options.json
                     : arg == "-q" || arg == "--quiet"   ? &options.quiet
                     : arg == "-v" || arg == "--verbose" ? &options.verbose
                                                         : nullptr;
        if (flag != nullptr) {
            *flag = true;
            continue;
        }
        // -jN as well as -j N.
        if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0 && arg[2] >= '0' && arg[2] <= '9') {
            long long jobs = 0;
            if (!whole_number(arg.c_str() + 2, 1, kMaxJobs, jobs)) {
                fail("-j wants a whole number of songs at once from 1 to %s", std::to_string(kMaxJobs));
                return false;
            }
            options.jobs = static_cast<int>(jobs);
            continue;
        }
        const bool valued = arg == "--repeat" || arg == "--rate" || arg == "--seconds" || arg == "--blocks" ||
                            arg == "--max-seconds" || arg == "-o" || arg == "--output" || arg == "--format" ||
                            arg == "-j" || arg == "--jobs" || arg == "--bits" || arg == "--stereo-separation";
        if (!valued) {
            if (arg.size() > 1 && arg[0] == '-') {
                fail("unknown option %s", arg);
                usage(stderr);
                return false;
            }
            options.inputs.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) {
            fail("%s needs a value", arg);
            return false;
        }
        const char* text = argv[++i];
        long long value = 0;
        if (arg == "--repeat") {
            if (!whole_number(text, 0, 1000000, value)) {
                fail("%s wants a whole number of passes from 0 to 1000000", arg);
                return false;
            }
            options.repeat = static_cast<int32_t>(value);
        } else if (arg == "--rate") {
            if (!whole_number(text, kMinRate, kMaxRate, value)) {
                fail("--rate wants a whole number of frames per second from %s",
                     std::to_string(kMinRate) + " to " + std::to_string(kMaxRate));
                return false;
            }
            options.rate = static_cast<int32_t>(value);
        } else if (arg == "--max-seconds") {
            max_seconds_text = text;
        } else if (arg == "--seconds" || arg == "--blocks") {
            if (length_text != nullptr) {
                fail("%s: give one length only", arg);
                return false;
            }
            length_arg = arg;
            length_text = text;
        } else if (arg == "-o" || arg == "--output") {
            if (*text == '\0') {
                fail("%s wants a directory", arg);
                return false;
            }
            options.out_dir = text;
            out_dir_given = true;
        } else if (arg == "--format") {
            options.format = format_named(text);
            if (options.format == nullptr) {
                fail("--format wants wav, flac, ogg, opus, mp3 or raw, not '%s'", text);
                return false;
            }
        } else if (arg == "-j" || arg == "--jobs") {
            if (!whole_number(text, 1, kMaxJobs, value)) {
                fail("-j wants a whole number of songs at once from 1 to %s", std::to_string(kMaxJobs));
                return false;
            }
            options.jobs = static_cast<int>(value);
        } else if (arg == "--bits") {
            if (!whole_number(text, 16, 24, value) || (value != 16 && value != 24)) {
                fail("--bits wants 16 or 24 (--float for 32-bit floats), not '%s'", text);
                return false;
            }
            options.pcm24 = value == 24;
        } else if (arg == "--stereo-separation") {
            if (!whole_number(text, 0, 200, value)) {
                fail("--stereo-separation wants a whole number of percent from 0 to 200, not '%s'", text);
                return false;
            }
            options.stereo_separation = static_cast<int32_t>(value);
        }
    }
    if (options.float_samples && options.pcm24) {
        fail("%s: give one of them", std::string("--bits 24 and --float"));
        return false;
    }
    const int64_t most = max_frames(options.float_samples, options.pcm24);
    if (length_text != nullptr) {
        options.frames = length_frames(length_arg, length_text, options.rate, most);
        if (options.frames < 0) return false;
    }
    if (max_seconds_text != nullptr) {
        options.once_cap = length_frames("--max-seconds", max_seconds_text, options.rate, most);
        if (options.once_cap < 0) return false;
    }
    if (options.frames >= 0 && options.repeat > 0) {
        fail("%s: a fixed length plays no passes", std::string("--repeat"));
        return false;
    }
    if (options.trim && options.frames >= 0) {
        fail("%s cuts a once-through render: not with --seconds or --blocks", std::string("--trim"));
        return false;
    }
    if (options.trim && options.stems) {
        fail("%s: stems keep the song's whole length, so that they line up", std::string("--trim with --stems"));
        return false;
    }
    if (options.json && !options.info) {
        fail("%s goes with --info", std::string("--json"));
        return false;
    }
    if (options.info && out_dir_given) {
        fail("%s renders nothing: no -o", std::string("--info"));
        return false;
    }
    if (options.format != nullptr && !out_dir_given) {
        fail("%s goes with -o DIR (a single OUT's extension picks its format)", std::string("--format"));
        return false;
    }
    if (options.info || out_dir_given) {
        if (options.inputs.empty()) {
            usage(stderr);
            return false;
        }
        return true;
    }
    if (options.inputs.size() != 2) {
        if (!options.inputs.empty())
            fail("%s", std::string("one song takes IN OUT; several songs or a directory take -o DIR"));
        usage(stderr);
        return false;
    }
    return true;
}

void show_progress(const RenderStatus& status, int32_t song_length, int64_t frames, int32_t rate,
                   double fraction, double wall_seconds) {
    const double seconds = static_cast<double>(frames) / rate;
    char bar[21];
    const int filled = static_cast<int>((fraction > 1 ? 1 : fraction) * 20);
    for (int i = 0; i < 20; i++) bar[i] = i < filled ? '#' : '.';
    bar[20] = '\0';
    fprintf(stderr, "\r[%s] order %3d/%-3d row %3d  %7.1f s  %6.1fx real time ", bar, status.order,
            song_length, status.row, seconds, wall_seconds > 0 ? seconds / wall_seconds : 0.0);
    fflush(stderr);
}

// Ctrl-C, a termination request, a hang-up (POSIX) or Ctrl-Break (Windows) stop the render
// between chunks, so that no partial file is left. A closed pipe shows as a failed write
// with EPIPE, not as a signal.
void catch_interruptions() {
#ifdef _WIN32
    // The runtime delivers the console's Ctrl-C and Ctrl-Break through signal().
    signal(SIGINT, on_signal);
    signal(SIGBREAK, on_signal);
    signal(SIGTERM, on_signal);
#else
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#endif
}

// A reader that went away is no error to report: clean up, then end as a filter ends on
// a closed pipe, by SIGPIPE (status 141 in a shell), without a message. Windows has no
// such signal: the same status, quietly.
[[noreturn]] void end_quietly_on_closed_pipe() {
#ifndef _WIN32
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
#endif
    _exit(141);  // not reached on POSIX unless the signal is blocked
}

// What a render of `options` asks of render_song.
RenderSettings render_settings(const Options& options) {
    RenderSettings settings;
    settings.rate = options.rate;
    settings.float_samples = options.float_samples;
    settings.pcm24 = options.pcm24;
    settings.frames = options.frames;
    settings.repeat = options.repeat;
    settings.trim = options.trim;
    settings.stereo_separation = options.stereo_separation;
    const int64_t default_cap = kOnceCapSeconds * options.rate;
    settings.limit = options.frames >= 0 ? options.frames : options.once_cap >= 0 ? options.once_cap : default_cap;
    return settings;
}

// Starts the song's render from its beginning with channel `stem` alone (the others at
// volume 0), or every channel (-1), at the separation asked for. A fixed length plays on
// through any repeat; otherwise the library ends the song. False only when memory runs out.
bool start_render(Module* song, const RenderSettings& settings, int32_t stem) {
    for (int32_t ch = 0; ch < 32; ++ch) song_set_channel_volume(song, ch, stem < 0 || ch == stem ? 1.0f : 0.0f);
    if (settings.stereo_separation >= 0) song_set_stereo_separation(song, settings.stereo_separation);
    song_set_repeat(song, settings.frames < 0 ? settings.repeat : -1);
    return song_render_start(song);
}

// OUT with ".chNN" (channel from 1) before its extension: song.wav -> song.ch03.wav.
std::string stem_name(const std::string& out, int32_t channel) {
    const std::string base = song_file_base_name(out);
    const size_t dot = base.rfind('.');
    const size_t at = dot == std::string::npos || dot == 0 ? out.size() : out.size() - base.size() + dot;
    char part[16];
    snprintf(part, sizeof part, ".ch%02d", channel + 1);
    return out.substr(0, at) + part + out.substr(at);
}

std::string with_separator(std::string dir) {
#ifdef _WIN32
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
#else
    if (!dir.empty() && dir.back() != '/') dir += '/';
#endif
    return dir;
}

// ---- One song: quibrender IN OUT ----------------------------------------------------

int render_one_file(const Options& options) {
    const char* in = options.inputs[0].c_str();
    const std::string out = options.inputs[1];
    const AudioFormat* format = audio_format_for(out);
    if (format == nullptr)
        return fail("'%s': unknown output format (use .wav, .flac, .ogg, .opus, .mp3, .raw or -)", out);
    if (options.stems && out == "-") return fail("%s: stems go to files, one per channel", std::string("--stems"));
    const int32_t rate = options.rate;
    const std::string unavailable = audio_format_unavailable(*format, rate, options.float_samples, options.pcm24);
    if (!unavailable.empty()) return fail("cannot write '%s'", out, unavailable.c_str());

    struct stat info{};
    if (stat(in, &info) != 0) return fail("cannot open '%s'", in, strerror(errno));
    if (S_ISDIR(info.st_mode)) return fail("cannot open '%s'", in, "is a directory");
    Module* song = song_load(in, nullptr);
    if (song == nullptr) return fail("cannot load '%s'", in, song_load_error());
    song_set_rate(song, rate);  // in range: checked with the options

    catch_interruptions();

    const RenderSettings settings = render_settings(options);
    const bool once = options.frames < 0;
    SongInfo song_info{};
    song_get_info(song, &song_info);
    const int32_t song_length = song_info.length > 0 ? song_info.length : 1;
    const bool progress = isatty(STDERR_FILENO) != 0 && !options.quiet;
    const int32_t stems = options.stems ? (song_info.channels > 0 ? song_info.channels : 1) : 0;
    bool finished = false;
    // One output, or with --stems one per channel.
    for (int32_t stem = options.stems ? 0 : -1; stem < stems; ++stem) {
        const std::string name = stem < 0 ? out : stem_name(out, stem);
        RenderTarget target;
        AudioWriter writer;
        if (!target_open(target, name.c_str(), audio_format_seeks(*format))) {
            const int error = errno;
            target_discard(target);
            song_free(song);
            return fail("cannot write '%s'", name, strerror(error));
        }
        if (!audio_writer_open(writer, *format, target.fd, rate, options.float_samples, options.pcm24)) {
            target_discard(target);
            song_free(song);
            return fail("cannot write '%s'", name, writer.error.c_str());
        }
        // Nothing streams in this program: only a failed allocation refuses the start.
        if (!start_render(song, settings, stem)) {
            audio_writer_abandon(writer);
            target_discard(target);
            song_free(song);
            return fail("%s", "out of memory for the render buffers");
        }
        const auto started = std::chrono::steady_clock::now();
        auto last_shown = started;
        RenderStatus shown{};
        const RenderResult result =
            render_song(song, settings, writer, interrupted, [&](int64_t rendered, const RenderStatus& status) {
                shown = status;
                const auto now = std::chrono::steady_clock::now();
                if (!progress || now - last_shown <= std::chrono::milliseconds(100)) return;
                last_shown = now;
                // Once through, the order position is the best measure of how far the song has come.
                const double fraction = once ? (status.order + 1.0) / song_length
                                             : static_cast<double>(rendered) / static_cast<double>(settings.limit);
                show_progress(status, song_length, rendered, rate, fraction,
                              std::chrono::duration<double>(now - started).count());
            });
        finished = result.finished;
        if (progress) {
            const double fraction =
                result.interrupted ? static_cast<double>(result.rendered) / static_cast<double>(settings.limit) : 1.0;
            show_progress(result.status, song_length, result.rendered, rate, fraction,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            fprintf(stderr, "\n");
        }
        if (result.interrupted) {
            song_free(song);
            audio_writer_abandon(writer);
            target_discard(target);
            return fail("%s", target.kind == TargetKind::replace_file ? "interrupted; nothing written" : "interrupted");
        }
        bool ok = !result.write_failed;
        if (ok && !audio_writer_finish(writer, rate)) ok = false;
        if (ok && !target_finish(target)) {
            writer.error_number = errno;
            writer.error = strerror(errno);
            ok = false;
        }
        if (!ok) {
            song_free(song);
            audio_writer_abandon(writer);
            target_discard(target);
            if (writer.error_number == EPIPE) end_quietly_on_closed_pipe();
            return fail("cannot write '%s'", name, writer.error.c_str());
        }
        if (options.verbose)
            fprintf(stderr, "quibrender: %s -> %s  %.1f s\n", in, name.c_str(),
                    static_cast<double>(result.written) / rate);
    }
    song_free(song);
    if (once && !finished && options.once_cap < 0)
        fprintf(stderr, "quibrender: '%s' did not come back to an order already played; stopped after %lld minutes\n",
                in, static_cast<long long>(kOnceCapSeconds / 60));
    return 0;
}

// ---- Many songs: -o DIR, --info ----------------------------------------------------

struct Job {
    SongFile file;
    std::string out;        // the output path (for --stems, the name the stems are made from)
    std::string refused;    // a reason known before the job runs (an output taken twice)
    // Filled by the worker; printed in the jobs' order.
    std::string report;     // lines for standard error (failures, notes, -v)
    std::string listing;    // --info's lines for standard output
    bool failed = false;
    bool done = false;
};

// The batch's shared state: the next job to take, the songs under way and the counts.
struct Batch {
    const Options& options;
    const AudioFormat& format;
    RenderSettings settings;
    std::vector<Job> jobs;
    std::atomic<size_t> next{0};
    std::atomic<int64_t> frames{0};  // audio frames rendered by every thread together
    std::mutex mutex;                // guards the rest, and the output streams
    std::condition_variable changed;
    std::vector<std::string> current;  // per thread: the song it renders
    size_t running = 0;                // threads not yet ended
    size_t printed = 0;                // jobs whose lines are out
    size_t done = 0;
    size_t failed = 0;
    bool progress = false;             // a progress line on the terminal
    size_t progress_width = 0;         // the progress line's length on screen (0: none shown)
    std::chrono::steady_clock::time_point started;

    Batch(const Options& o, const AudioFormat& f) : options(o), format(f) {}
};

// The columns of the terminal standard error shows (80 where unknown).
size_t terminal_columns() {
#ifndef _WIN32
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// Removes the progress line (with the batch's lock held).
void clear_progress(Batch& batch) {
    if (batch.progress_width == 0) return;
    fprintf(stderr, "\r%*s\r", static_cast<int>(batch.progress_width), "");
    batch.progress_width = 0;
}

// One line, redrawn in place: songs done of all, failures, audio rendered, the speed as
// times real time, and the songs under way (cut at the terminal's width).
void draw_progress(Batch& batch) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - batch.started).count();
    const double audio = static_cast<double>(batch.frames.load()) / batch.options.rate;
    char head[160];
    std::string failed;
    if (batch.failed > 0) ((failed += ", ") += std::to_string(batch.failed)) += " failed";
    snprintf(head, sizeof head, "%zu/%zu songs%s  %.0f s of audio  %.0fx real time ", batch.done, batch.jobs.size(),
             failed.c_str(), audio, wall > 0 ? audio / wall : 0.0);
    std::string line = head;
    std::string under_way;
    for (const std::string& name : batch.current)
        if (!name.empty()) (under_way += under_way.empty() ? " " : ", ") += name;
    line += under_way;
    const size_t columns = terminal_columns();
    if (line.size() >= columns) line.resize(columns > 1 ? columns - 1 : 1);
    const size_t width = line.size();
    if (line.size() < batch.progress_width) line.append(batch.progress_width - line.size(), ' ');
    fprintf(stderr, "\r%s", line.c_str());
    fflush(stderr);
    batch.progress_width = width > batch.progress_width ? width : batch.progress_width;
}

// Prints the finished jobs' lines that are next in order (with the batch's lock held).
void print_finished(Batch& batch) {
    while (batch.printed < batch.jobs.size() && batch.jobs[batch.printed].done) {
        Job& job = batch.jobs[batch.printed++];
        if (!job.report.empty()) {
            clear_progress(batch);
            fputs(job.report.c_str(), stderr);
        }
        if (!job.listing.empty()) {
            clear_progress(batch);
            fputs(job.listing.c_str(), stdout);
            fflush(stdout);
        }
        job.report.clear();
        job.listing.clear();
    }
}

std::string line(const char* format, const std::string& what, const std::string& detail = "") {
    char text[4096];
    snprintf(text, sizeof text, format, what.c_str());
    return std::string("quibrender: ") + text + (detail.empty() ? "" : ": " + detail) + "\n";
}

// Loads the job's song, or says why not in its report and in `reason`.
Module* load_song(Job& job, std::string& reason) {
    struct stat info{};
    if (stat(job.file.path.c_str(), &info) != 0) {
        reason = strerror(errno);
        job.report += line("cannot open '%s'", job.file.path, reason);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        reason = "is a directory";
        job.report += line("cannot open '%s'", job.file.path, reason);
        return nullptr;
    }
    Module* song = song_load(job.file.path.c_str(), nullptr);
    if (song == nullptr) {
        reason = song_load_error();
        job.report += line("cannot load '%s'", job.file.path, reason);
    }
    return song;
}

// libsndfile's encoders are opened and closed one at a time: their set-up is not known to
// be safe on several threads at once. The samples are encoded in parallel.
std::mutex encoder_mutex;

// Renders one output of the job's song; false with the reason in its report.
bool render_output(Batch& batch, Job& job, Module* song, const std::string& out, int32_t stem, int64_t& written) {
    const AudioFormat& format = batch.format;
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    RenderTarget target;
    AudioWriter writer;
    if (!target_open(target, out.c_str(), audio_format_seeks(format))) {
        const int number = errno;
        target_discard(target);
        job.report += line("cannot write '%s'", out, error ? error.message() : strerror(number));
        return false;
    }
    bool opened;
    {
        std::lock_guard<std::mutex> lock(encoder_mutex);
        opened = audio_writer_open(writer, format, target.fd, batch.options.rate, batch.options.float_samples,
                                   batch.options.pcm24);
    }
    if (!opened) {
        target_discard(target);
        job.report += line("cannot write '%s'", out, writer.error);
        return false;
    }
    if (!start_render(song, batch.settings, stem)) {
        {
            std::lock_guard<std::mutex> lock(encoder_mutex);
            audio_writer_abandon(writer);
        }
        target_discard(target);
        job.report += line("cannot render '%s'", job.file.path, "out of memory for the render buffers");
        return false;
    }
    int64_t counted = 0;
    const RenderResult result =
        render_song(song, batch.settings, writer, interrupted, [&](int64_t rendered, const RenderStatus&) {
            batch.frames += rendered - counted;
            counted = rendered;
        });
    bool ok = !result.write_failed && !result.interrupted;
    if (ok) {
        std::lock_guard<std::mutex> lock(encoder_mutex);
        ok = audio_writer_finish(writer, batch.options.rate);
    }
    if (ok && !target_finish(target)) {
        writer.error = strerror(errno);
        ok = false;
    }
    if (!ok) {
        {
            std::lock_guard<std::mutex> lock(encoder_mutex);
            audio_writer_abandon(writer);
        }
        target_discard(target);
        if (!result.interrupted) job.report += line("cannot write '%s'", out, writer.error);
        return false;
    }
    written = result.written;
    if (stem < 0 && batch.settings.frames < 0 && !result.finished && batch.options.once_cap < 0)
        job.report += line("'%s' did not come back to an order already played; stopped after 60 minutes",
                           job.file.path);
    return true;
}

// One job: --info's lines, or the song's output(s).
void run_job(Batch& batch, Job& job) {
    if (!job.refused.empty()) {
        job.report += "quibrender: " + job.refused + "\n";
        job.failed = true;
        return;
    }
    std::string reason;
    Module* song = load_song(job, reason);
    if (song == nullptr) {
        if (batch.options.json) job.listing = song_info_json_error(job.file.path, reason);
        job.failed = true;
        return;
    }
    song_set_rate(song, batch.options.rate);
    if (batch.options.info) {
        job.listing = batch.options.json ? song_info_json(job.file.path, song) : song_info_text(job.file.path, song);
        song_free(song);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    SongInfo info{};
    song_get_info(song, &info);
    const int32_t stems = batch.options.stems ? (info.channels > 0 ? info.channels : 1) : 0;
    int64_t written = 0;
    for (int32_t stem = batch.options.stems ? 0 : -1; stem < stems && !job.failed; ++stem) {
        if (!render_output(batch, job, song, stem < 0 ? job.out : stem_name(job.out, stem), stem, written))
            job.failed = true;
    }
    song_free(song);
    if (batch.options.verbose && !job.failed) {
        const double seconds = static_cast<double>(written) / batch.options.rate;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char text[256];
        snprintf(text, sizeof text, "  %s  %.0fx real time", song_duration_text(static_cast<int64_t>(seconds * 1000)).c_str(),
                 wall > 0 ? seconds * (stems > 0 ? stems : 1) / wall : 0.0);
        (((job.report += "quibrender: ") += job.file.path) += " -> ") += job.out;
        job.report += text;
        if (stems > 0) ((job.report += ", ") += std::to_string(stems)) += " stems";
        job.report += "\n";
    }
}

void worker(Batch& batch, size_t slot) {
    for (;;) {
        const size_t index = batch.next++;
        if (index >= batch.jobs.size() || interrupted.load() != 0) {
            std::lock_guard<std::mutex> lock(batch.mutex);
            batch.running--;
            batch.changed.notify_all();
            return;
        }
        Job& job = batch.jobs[index];
        {
            std::lock_guard<std::mutex> lock(batch.mutex);
            batch.current[slot] = job.file.relative;
        }
        run_job(batch, job);
        std::lock_guard<std::mutex> lock(batch.mutex);
        batch.current[slot].clear();
        job.done = true;
        batch.done++;
        if (job.failed) batch.failed++;
        print_finished(batch);
        batch.changed.notify_all();
    }
}

int run_batch(const Options& options) {
    const AudioFormat& format = options.format != nullptr ? *options.format : kWavFormat;
    if (!options.info) {
        const std::string unavailable =
            audio_format_unavailable(format, options.rate, options.float_samples, options.pcm24);
        if (!unavailable.empty()) return fail("cannot write %s", std::string(format.name), unavailable.c_str());
    }
    std::vector<std::string> problems;
    const std::vector<SongFile> files = song_files(options.inputs, problems);
    for (const std::string& problem : problems) fprintf(stderr, "quibrender: %s\n", problem.c_str());

    Batch batch(options, format);
    batch.settings = render_settings(options);
    const std::string extension = std::string(format.extensions).substr(0, std::string(format.extensions).find(' '));
    const std::string out_dir = with_separator(options.out_dir);
    if (!options.info && !files.empty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(options.out_dir), error);
        if (error) return fail("cannot write into '%s'", options.out_dir, error.message().c_str());
    }
    std::map<std::string, std::string> taken;  // output -> the input that has it
    for (const SongFile& file : files) {
        Job job;
        job.file = file;
        if (!options.info) {
            std::string name = file.relative;
            const size_t slash = name.rfind('/');
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) name.resize(dot);
            job.out = out_dir + name + extension;
            const auto [at, fresh] = taken.emplace(job.out, file.path);
            if (!fresh) job.refused = "'" + file.path + "' not rendered: '" + at->second + "' has the same output '" + job.out + "'";
        }
        batch.jobs.push_back(std::move(job));
    }
    catch_interruptions();
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);

    const unsigned cores = std::thread::hardware_concurrency();
    size_t threads = options.jobs > 0 ? static_cast<size_t>(options.jobs) : cores > 0 ? cores : 1;
    if (threads > batch.jobs.size()) threads = batch.jobs.size();
    batch.current.assign(threads, "");
    batch.progress = isatty(STDERR_FILENO) != 0 && !options.quiet && !options.info;
    batch.started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    batch.running = threads;
    for (size_t slot = 0; slot < threads; ++slot) workers.emplace_back(worker, std::ref(batch), slot);
    {
        std::unique_lock<std::mutex> lock(batch.mutex);
        while (batch.running > 0) {
            if (batch.progress) draw_progress(batch);
            batch.changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    for (std::thread& thread : workers) thread.join();
    std::lock_guard<std::mutex> lock(batch.mutex);
    print_finished(batch);
    clear_progress(batch);

    const size_t failed = batch.failed + problems.size();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - batch.started).count();
    const double audio = static_cast<double>(batch.frames.load()) / options.rate;
    const char* done_what = options.info ? "read" : "rendered";
    if (interrupted.load() != 0) {
        fprintf(stderr, "quibrender: interrupted; %zu of %zu songs %s\n", batch.done - batch.failed, batch.jobs.size(),
                done_what);
        return 1;
    }
    if (failed > 0) {
        fprintf(stderr, "quibrender: %zu of %zu songs %s, %zu failed\n", batch.done - batch.failed, batch.jobs.size(),
                done_what, failed);
    } else if (!options.info && ((batch.progress) || options.verbose)) {
        fprintf(stderr, "quibrender: %zu songs rendered, %.0f s of audio in %.1f s (%.0fx real time)\n",
                batch.jobs.size(), audio, wall, wall > 0 ? audio / wall : 0.0);
    }
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 1;
    if (options.info || !options.out_dir.empty()) return run_batch(options);
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
    return render_one_file(options);
}
