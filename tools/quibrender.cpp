// quibrender: renders an XM song to an audio file (WAV, FLAC, Ogg Vorbis, MP3 or raw PCM
// by the output's extension; raw PCM on standard output for "-") through the library's
// offline render, which gives the very bytes the player would stream, at 44100 Hz or the
// rate --rate names; --float writes the mix as 32-bit floats instead of 16-bit samples.
// ".opus" is refused at rates its encoder does not take: resampling would change the sound.
//
//   quibrender [--rate R] [--float] [--seconds S | --blocks N | --repeat N | --max-seconds S]
//              IN.xm OUT.wav|OUT.flac|...|-
//
// By default the song is rendered once through and ends where it starts to repeat or stops
// (the library's song_set_repeat); --repeat N plays N more passes. A song that never does
// stops after kOnceCapSeconds, or after --max-seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio_writer.h"
#include "render_target.h"
#include "traklet.h"

namespace {

constexpr int32_t kDefaultRate = 44100;  // the library's rate until song_set_rate
constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr int32_t kChunkBlocks = 16;
constexpr int64_t kOnceCapSeconds = 60 * 60;

// The library's block at `rate`, 20 ms rounded up to whole groups of four frames: --blocks
// counts these.
constexpr int32_t block_frames(int32_t rate) { return (rate * 20 / 1000 + 3) / 4 * 4; }
static_assert(block_frames(44100) == 884 && block_frames(48000) == 960);

// The most a WAV's 32-bit sizes can describe (about 6.7 hours of 16-bit samples at
// 44100 Hz, half that in floats); raw output keeps the same cap.
int64_t max_frames(bool float_samples) {
    return static_cast<int64_t>(float_samples ? kWavFloatMaxDataBytes / 8 : kWavMaxDataBytes / 4);
}

volatile sig_atomic_t interrupted = 0;
void on_signal(int) { interrupted = 1; }

// File callbacks over stdio.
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
    const char* in = nullptr;
    const char* out = nullptr;
    int32_t rate = kDefaultRate;  // frames per second, kMinRate..kMaxRate
    bool float_samples = false;   // --float
    int64_t frames = -1;          // fixed length, or -1: once through
    int32_t repeat = 0;           // passes after the first, when not a fixed length
    int64_t once_cap = -1;        // frames once through; -1: kOnceCapSeconds at the rate
};

void usage(FILE* to) {
    fprintf(to,
            "usage: quibrender [--rate R] [--float] [--seconds S | --blocks N | --repeat N | --max-seconds S]\n"
            "                  IN.xm OUT\n"
            "       quibrender [...] IN.xm -    (raw PCM to standard output)\n"
            "       quibrender --version\n"
            "Renders the song once through (at most %lld minutes) as 16-bit stereo at %d Hz.\n"
            "OUT's extension picks the format: .wav (also without extension), .flac, .ogg,\n"
            ".opus, .mp3, .raw (16-bit little-endian PCM); this build writes: %s.\n"
            "  --rate R     render at R frames per second, %d to %d (e.g. --rate 48000)\n"
            "  --float      32-bit float samples, the mix before its 16-bit rounding (1.0 is full\n"
            "               scale, louder is kept): float WAV, raw little-endian floats, 24-bit FLAC\n"
            "  --seconds S  render S seconds instead (rounded up to a whole frame)\n"
            "  --blocks N   render N blocks instead (a block is 20 ms rounded up to a multiple of\n"
            "               4 frames: %d frames at %d Hz, 960 at 48000 Hz)\n"
            "  --repeat N   play the song N more times after the first pass\n"
            "  --max-seconds S  once through (or with its repeats), but stop after S seconds at most\n"
            "Example: quibrender --rate 48000 --float song.xm song.wav\n",
            static_cast<long long>(kOnceCapSeconds / 60), kDefaultRate, audio_format_list(kDefaultRate).c_str(),
            kMinRate, kMaxRate, block_frames(kDefaultRate), kDefaultRate);
}

int fail(const char* format, const std::string& what, const char* detail = nullptr) {
    fprintf(stderr, "quibrender: ");
    fprintf(stderr, format, what.c_str());
    if (detail != nullptr) fprintf(stderr, ": %s", detail);
    fprintf(stderr, "\n");
    return 1;
}

// A length option's value in frames at `rate`, or -1 after printing what is wrong.
int64_t length_frames(const std::string& arg, const char* text, int32_t rate, bool float_samples) {
    const int64_t most = max_frames(float_samples);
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

// Parses the command line; returns false after printing what is wrong.
bool parse(int argc, char** argv, Options& options) {
    std::vector<const char*> positional;
    // Lengths count frames at the rate, which may come later on the line.
    std::string length_arg;
    const char* length_text = nullptr;
    const char* max_seconds_text = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            exit(0);
        }
        if (arg == "--repeat") {
            if (i + 1 >= argc) {
                fail("%s needs a value", arg);
                return false;
            }
            const char* text = argv[++i];
            char* end = nullptr;
            errno = 0;
            const long long repeat = strtoll(text, &end, 10);
            if (errno != 0 || end == text || *end != '\0' || repeat < 0 || repeat > 1000000) {
                fail("%s wants a whole number of passes from 0 to 1000000", arg);
                return false;
            }
            options.repeat = static_cast<int32_t>(repeat);
            continue;
        }
        if (arg == "--version") {
            printf("quibrender %s (%s: %s)\n", TRAKLET_VERSION, audio_backend_name().c_str(),
                   audio_format_list(kDefaultRate).c_str());
            exit(0);
        }
        if (arg == "--float") {
            options.float_samples = true;
            continue;
        }
        if (arg == "--rate") {
            if (i + 1 >= argc) {
                fail("%s needs a value", arg);
                return false;
            }
            const char* text = argv[++i];
            char* end = nullptr;
            errno = 0;
            const long long rate = strtoll(text, &end, 10);
            if (errno != 0 || end == text || *end != '\0' || rate < kMinRate || rate > kMaxRate) {
                fail("--rate wants a whole number of frames per second from %s",
                     std::to_string(kMinRate) + " to " + std::to_string(kMaxRate));
                return false;
            }
            options.rate = static_cast<int32_t>(rate);
            continue;
        }
        if (arg == "--seconds" || arg == "--blocks" || arg == "--max-seconds") {
            if (i + 1 >= argc) {
                fail("%s needs a value", arg);
                return false;
            }
            if (arg == "--max-seconds") {
                max_seconds_text = argv[++i];
                continue;
            }
            if (length_text != nullptr) {
                fail("%s: give one length only", arg);
                return false;
            }
            length_arg = arg;
            length_text = argv[++i];
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option %s", arg);
            usage(stderr);
            return false;
        }
        positional.push_back(argv[i]);
    }
    if (length_text != nullptr) {
        options.frames = length_frames(length_arg, length_text, options.rate, options.float_samples);
        if (options.frames < 0) return false;
    }
    if (max_seconds_text != nullptr) {
        options.once_cap = length_frames("--max-seconds", max_seconds_text, options.rate, options.float_samples);
        if (options.once_cap < 0) return false;
    }
    if (options.frames >= 0 && options.repeat > 0) {
        fail("%s: a fixed length plays no passes", std::string("--repeat"));
        return false;
    }
    if (positional.size() != 2) {
        usage(stderr);
        return false;
    }
    options.in = positional[0];
    options.out = positional[1];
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 1;

    const AudioFormat* format = audio_format_for(options.out);
    if (format == nullptr)
        return fail("'%s': unknown output format (use .wav, .flac, .ogg, .opus, .mp3, .raw or -)", options.out);
    const int32_t rate = options.rate;
    const std::string unavailable = audio_format_unavailable(*format, rate, options.float_samples);
    if (!unavailable.empty()) return fail("cannot write '%s'", options.out, unavailable.c_str());

    struct stat info{};
    if (stat(options.in, &info) != 0) return fail("cannot open '%s'", options.in, strerror(errno));
    if (S_ISDIR(info.st_mode)) return fail("cannot open '%s'", options.in, "is a directory");
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
    Module* song = song_load(options.in, nullptr);
    if (song == nullptr) return fail("cannot load '%s'", options.in, song_load_error());
    song_set_rate(song, rate);  // in range: checked with the options

    catch_interruptions();

    RenderTarget target;
    AudioWriter writer;
    if (!target_open(target, options.out, audio_format_seeks(*format))) {
        const int error = errno;
        target_discard(target);
        song_free(song);
        return fail("cannot write '%s'", options.out, strerror(error));
    }
    if (!audio_writer_open(writer, *format, target.fd, rate, options.float_samples)) {
        target_discard(target);
        song_free(song);
        return fail("cannot write '%s'", options.out, writer.error.c_str());
    }

    const bool once = options.frames < 0;
    const int64_t default_cap = kOnceCapSeconds * rate;
    const int64_t limit = once ? (options.once_cap >= 0 ? options.once_cap : default_cap) : options.frames;
    // Nothing streams in this program: only a failed allocation refuses the start.
    // A fixed length plays on through any repeat; otherwise the library ends the song.
    song_set_repeat(song, once ? options.repeat : -1);
    if (!song_render_start(song)) {
        audio_writer_abandon(writer);
        target_discard(target);
        song_free(song);
        return fail("%s", "out of memory for the render buffers");
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    SongInfo song_info{};
    song_get_info(song, &song_info);
    const int32_t song_length = song_info.length > 0 ? song_info.length : 1;
    const auto started = std::chrono::steady_clock::now();
    auto last_shown = started;
    const int64_t chunk = int64_t{block_frames(rate)} * kChunkBlocks;
    std::vector<int16_t> samples(options.float_samples ? 0 : static_cast<size_t>(chunk) * 2);
    std::vector<float> floats(options.float_samples ? static_cast<size_t>(chunk) * 2 : 0);
    RenderStatus status{};
    int64_t written = 0;
    bool ok = true;
    while (written < limit && !interrupted) {
        int64_t count = limit - written < chunk ? limit - written : chunk;
        const int32_t got = options.float_samples
                                ? song_render_float(song, floats.data(), static_cast<int32_t>(count), &status)
                                : song_render(song, samples.data(), static_cast<int32_t>(count), &status);
        const bool ends = got < count;  // the song has finished
        count = got;
        if (count > 0 && !(options.float_samples ? audio_writer_write_float(writer, floats.data(), got)
                                                 : audio_writer_write(writer, samples.data(), got))) {
            ok = false;
            break;
        }
        written += count;
        if (ends) break;
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - last_shown > std::chrono::milliseconds(100)) {
            last_shown = now;
            // Once through, the order position is the best measure of how far the song has come.
            const double fraction = once ? (status.order + 1.0) / song_length
                                         : static_cast<double>(written) / static_cast<double>(limit);
            show_progress(status, song_length, written, rate, fraction,
                          std::chrono::duration<double>(now - started).count());
        }
    }
    const bool finished = song_is_finished(song);
    if (progress) {
        const double fraction = interrupted ? static_cast<double>(written) / static_cast<double>(limit) : 1.0;
        show_progress(status, song_length, written, rate, fraction,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        fprintf(stderr, "\n");
    }
    song_free(song);

    if (interrupted) {
        audio_writer_abandon(writer);
        target_discard(target);
        return fail("%s", target.kind == TargetKind::replace_file ? "interrupted; nothing written" : "interrupted");
    }
    if (ok && !audio_writer_finish(writer, rate)) ok = false;
    if (ok && !target_finish(target)) {
        writer.error_number = errno;
        writer.error = strerror(errno);
        ok = false;
    }
    if (!ok) {
        audio_writer_abandon(writer);
        target_discard(target);
        if (writer.error_number == EPIPE) end_quietly_on_closed_pipe();
        return fail("cannot write '%s'", options.out, writer.error.c_str());
    }
    if (once && !finished && options.once_cap < 0)
        fprintf(stderr, "quibrender: '%s' did not come back to an order already played; stopped after %lld minutes\n",
                options.in, static_cast<long long>(kOnceCapSeconds / 60));
    return 0;
}
