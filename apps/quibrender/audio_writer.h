// quibrender's output formats, picked by the output name's extension. With libsndfile
// (TRAKLET_HAVE_SNDFILE) every container goes through it; without, only WAV (the small
// writer in wav_writer.h) and raw PCM are available. Raw PCM is 16-bit little-endian
// stereo, left first; "-" is always raw. With float samples (--float) raw is 32-bit
// little-endian IEEE float, WAV is IEEE-float WAV, FLAC holds 24-bit samples (its widest;
// libsndfile clips the floats to full scale), and Ogg and MP3 encode the floats as given.
// 24-bit samples (--bits 24) go into WAV, FLAC and raw (3 bytes a sample, little-endian);
// the lossy formats have no bit depth and refuse them. libsndfile is loaded when a
// container first needs it: a raw render, the usual one into a pipe, never maps it and
// its encoders (about 1 MB).
#pragma once
#include <strings.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render_target.h"
#include "wav_writer.h"
#ifdef TRAKLET_HAVE_SNDFILE
#include <dlfcn.h>
#include <sndfile.h>
#endif

struct AudioFormat {
    const char* name;
    const char* extensions;  // space-separated, with the dot
    int sndfile_format;      // 0: raw PCM
};

// Without an extension (a device, a FIFO) the output is WAV, as it always was.
inline constexpr AudioFormat kAudioFormats[] = {
    {"WAV", ".wav", 0x010000 | 0x0002},           // SF_FORMAT_WAV | SF_FORMAT_PCM_16
    {"FLAC", ".flac", 0x170000 | 0x0002},         // SF_FORMAT_FLAC | SF_FORMAT_PCM_16
    {"Ogg Vorbis", ".ogg .oga", 0x200000 | 0x0060},  // SF_FORMAT_OGG | SF_FORMAT_VORBIS
    {"Opus", ".opus", 0x200000 | 0x0064},          // SF_FORMAT_OGG | SF_FORMAT_OPUS
    {"MP3", ".mp3", 0x230000 | 0x0082},            // SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
    {"raw PCM", ".raw .pcm", 0},
};
inline constexpr const AudioFormat& kWavFormat = kAudioFormats[0];
inline constexpr const AudioFormat& kRawFormat = kAudioFormats[5];
#ifdef TRAKLET_HAVE_SNDFILE
static_assert(kAudioFormats[0].sndfile_format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16));
static_assert(kAudioFormats[1].sndfile_format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
static_assert(kAudioFormats[2].sndfile_format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS));
static_assert(kAudioFormats[3].sndfile_format == (SF_FORMAT_OGG | SF_FORMAT_OPUS));
static_assert(kAudioFormats[4].sndfile_format == (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
#endif

// The format for an output name; null for an extension we do not know.
inline const AudioFormat* audio_format_for(const std::string& name) {
    if (name == "-") return &kRawFormat;
#ifdef _WIN32
    const size_t slash = name.find_last_of("/\\:");
#else
    const size_t slash = name.rfind('/');
#endif
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return &kWavFormat;
    const std::string extension = base.substr(dot);
    for (const AudioFormat& format : kAudioFormats) {
        const std::string list = std::string(format.extensions) + " ";
        for (size_t at = 0, end; (end = list.find(' ', at)) != std::string::npos; at = end + 1)
            if (strcasecmp(list.substr(at, end - at).c_str(), extension.c_str()) == 0) return &format;
    }
    return nullptr;
}

// True for the formats that take 24-bit samples: WAV, FLAC and raw PCM.
inline bool audio_format_takes_pcm24(const AudioFormat& format) {
    return &format == &kAudioFormats[0] || &format == &kAudioFormats[1] || format.sndfile_format == 0;
}

// libsndfile's format for `format` with 16-bit, 24-bit (`pcm24`) or float samples (0: raw
// PCM, or 24-bit samples in a format without them).
inline int audio_sndfile_format(const AudioFormat& format, bool float_samples, bool pcm24 = false) {
    if (pcm24) {
        if (&format == &kAudioFormats[0]) return 0x010000 | 0x0003;  // SF_FORMAT_WAV | SF_FORMAT_PCM_24
        if (&format == &kAudioFormats[1]) return 0x170000 | 0x0003;  // SF_FORMAT_FLAC | SF_FORMAT_PCM_24
        return 0;
    }
    if (!float_samples || format.sndfile_format == 0) return format.sndfile_format;
    if (&format == &kAudioFormats[0]) return 0x010000 | 0x0006;  // SF_FORMAT_WAV | SF_FORMAT_FLOAT
    if (&format == &kAudioFormats[1]) return 0x170000 | 0x0003;  // SF_FORMAT_FLAC | SF_FORMAT_PCM_24
    return format.sndfile_format;  // lossy encoders take floats as they are
}

#ifdef TRAKLET_HAVE_SNDFILE
static_assert((0x010000 | 0x0006) == (SF_FORMAT_WAV | SF_FORMAT_FLOAT));
static_assert((0x170000 | 0x0003) == (SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
static_assert((0x010000 | 0x0003) == (SF_FORMAT_WAV | SF_FORMAT_PCM_24));
#ifndef TRAKLET_SNDFILE_SONAME
#define TRAKLET_SNDFILE_SONAME "libsndfile.so.1"
#endif

// The libsndfile calls quibrender makes, found in the library once it is loaded.
struct Sndfile {
    decltype(&sf_format_check) format_check = nullptr;
    decltype(&sf_version_string) version_string = nullptr;
    decltype(&sf_open_fd) open_fd = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_writef_short) writef_short = nullptr;
    decltype(&sf_writef_float) writef_float = nullptr;
    decltype(&sf_writef_int) writef_int = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_error_number) error_number = nullptr;
    std::string failure;  // why the library is not there; empty once loaded
};

template <class Call>
bool sndfile_find(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// Loads libsndfile on first use, by its fixed soname from the system's library path.
inline const Sndfile& sndfile() {
    static const Sndfile loaded = [] {
        Sndfile s;
        void* library = dlopen(TRAKLET_SNDFILE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            s.failure = why != nullptr ? why : TRAKLET_SNDFILE_SONAME " cannot be loaded";
            return s;
        }
        const bool all = sndfile_find(library, "sf_format_check", s.format_check) &&
                         sndfile_find(library, "sf_version_string", s.version_string) &&
                         sndfile_find(library, "sf_open_fd", s.open_fd) &&
                         sndfile_find(library, "sf_strerror", s.strerror) &&
                         sndfile_find(library, "sf_writef_short", s.writef_short) &&
                         sndfile_find(library, "sf_writef_float", s.writef_float) &&
                         sndfile_find(library, "sf_writef_int", s.writef_int) &&
                         sndfile_find(library, "sf_command", s.command) &&
                         sndfile_find(library, "sf_close", s.close) &&
                         sndfile_find(library, "sf_error_number", s.error_number);
        if (!all) s.failure = TRAKLET_SNDFILE_SONAME " lacks a call quibrender makes";
        return s;
    }();
    return loaded;
}
#endif

// Why this build cannot write `format` at `rate` with such samples, or empty when it can.
inline std::string audio_format_unavailable(const AudioFormat& format, int32_t rate, bool float_samples = false,
                                            bool pcm24 = false) {
    if (pcm24 && !audio_format_takes_pcm24(format))
        return std::string(format.name) + " has no bit depth: 24-bit samples go into WAV, FLAC and raw PCM";
    if (format.sndfile_format == 0) return "";
#ifdef TRAKLET_HAVE_SNDFILE
    if (!sndfile().failure.empty()) return sndfile().failure + ": " + format.name + " is not available";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = audio_sndfile_format(format, float_samples, pcm24);
    if (sndfile().format_check(&info) == 0) return std::string("this libsndfile cannot write ") + format.name;
    // Opus codes only these rates; the render is not resampled.
    if ((format.sndfile_format & 0xFFFF) == 0x0064 && rate != 8000 && rate != 12000 && rate != 16000 &&
        rate != 24000 && rate != 48000)
        return "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, and the render is " + std::to_string(rate) +
               " Hz";
    return "";
#else
    (void)rate;
    (void)float_samples;
    if (&format == &kWavFormat) return "";
    return std::string("built without libsndfile: ") + format.name + " is not available (WAV and raw PCM are)";
#endif
}

// The formats this build writes, for --version.
inline std::string audio_format_list(int32_t rate) {
    std::string list;
    for (const AudioFormat& format : kAudioFormats) {
        if (!audio_format_unavailable(format, rate).empty()) continue;
        if (!list.empty()) list += ", ";
        list += format.name;
    }
    return list;
}

inline std::string audio_backend_name() {
#ifdef TRAKLET_HAVE_SNDFILE
    return sndfile().failure.empty() ? sndfile().version_string() : "libsndfile not loaded";
#else
    return "built-in WAV writer";
#endif
}

struct AudioWriter {
    const AudioFormat* format = nullptr;
    int fd = -1;
    int64_t frames = 0;
    bool float_samples = false;  // 32-bit float in place of 16-bit PCM
    bool pcm24 = false;          // 24-bit PCM in place of 16-bit (audio_writer_write_pcm24)
    std::vector<uint8_t> bytes;  // raw and fallback WAV: little-endian samples
    std::vector<int32_t> wide;   // 24-bit samples as libsndfile's full-scale ints
    std::string error;           // the failed step's own words
    int error_number = 0;        // errno of a failed write (EPIPE: the reader went away)
#ifdef TRAKLET_HAVE_SNDFILE
    SNDFILE* sndfile = nullptr;
#endif
};

#ifdef TRAKLET_HAVE_SNDFILE
// libsndfile words a failed system call as "System error : No space left on device.";
// the tools print the system's words alone, as for their own writes.
inline std::string sndfile_words(const char* text) {
    std::string words = text != nullptr ? text : "";
    const std::string prefix = "System error : ";
    if (words.compare(0, prefix.size(), prefix) == 0) {
        words.erase(0, prefix.size());
        if (!words.empty() && words.back() == '.') words.pop_back();
    }
    return words;
}
#endif

// True when the format must seek back to complete its header (it cannot stream).
inline bool audio_format_seeks(const AudioFormat& format) { return format.sndfile_format != 0; }

inline bool audio_writer_open(AudioWriter& writer, const AudioFormat& format, int fd, int32_t rate,
                              bool float_samples = false, bool pcm24 = false) {
    writer.format = &format;
    writer.fd = fd;
    writer.float_samples = float_samples;
    writer.pcm24 = pcm24;
    if (format.sndfile_format == 0) return true;
#ifdef TRAKLET_HAVE_SNDFILE
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = audio_sndfile_format(format, float_samples, pcm24);
    if (!sndfile().failure.empty()) {
        writer.error = sndfile().failure;
        return false;
    }
    writer.sndfile = sndfile().open_fd(fd, SFM_WRITE, &info, 0);  // the fd stays the target's
    if (writer.sndfile == nullptr) {
        writer.error = sndfile_words(sndfile().strerror(nullptr));
        return false;
    }
    // Floats beyond full scale into integer samples: clipped, as the 16-bit render is,
    // rather than wrapped around.
    if (float_samples) sndfile().command(writer.sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
#else
    // Sizes once the length is known.
    bool written;
    if (float_samples) {
        uint8_t header[kWavFloatHeaderBytes];
        wav_float_header(header, static_cast<uint32_t>(rate), 0);
        written = target_write_all(fd, header, sizeof header);
    } else {
        uint8_t header[kWavHeaderBytes];
        wav_header(header, static_cast<uint32_t>(rate), 0, pcm24 ? 24 : 16);
        written = target_write_all(fd, header, sizeof header);
    }
    if (written) return true;
    writer.error = strerror(errno);
    return false;
#endif
}

// Appends `frames` interleaved stereo frames. On failure `error` says why; errno is EPIPE
// when the reader of a pipe went away.
inline bool audio_writer_write(AudioWriter& writer, const int16_t* samples, int32_t frames) {
#ifdef TRAKLET_HAVE_SNDFILE
    if (writer.sndfile != nullptr) {
        const sf_count_t done = sndfile().writef_short(writer.sndfile, samples, frames);
        if (done != frames) {
            writer.error = sndfile_words(sndfile().strerror(writer.sndfile));
            return false;
        }
        writer.frames += frames;
        return true;
    }
#endif
    const void* bytes = samples;  // little-endian machines hold the samples in file order
    if constexpr (std::endian::native != std::endian::little) {
        writer.bytes.resize(static_cast<size_t>(frames) * 4);
        wav_pcm_bytes(writer.bytes.data(), samples, frames);
        bytes = writer.bytes.data();
    }
    if (!target_write_all(writer.fd, bytes, static_cast<size_t>(frames) * 4)) {
        writer.error_number = errno;
        writer.error = strerror(errno);
        return false;
    }
    writer.frames += frames;
    return true;
}

// Appends `frames` interleaved stereo frames of floats (a writer opened with float_samples).
inline bool audio_writer_write_float(AudioWriter& writer, const float* samples, int32_t frames) {
#ifdef TRAKLET_HAVE_SNDFILE
    if (writer.sndfile != nullptr) {
        const sf_count_t done = sndfile().writef_float(writer.sndfile, samples, frames);
        if (done != frames) {
            writer.error = sndfile_words(sndfile().strerror(writer.sndfile));
            return false;
        }
        writer.frames += frames;
        return true;
    }
#endif
    const void* bytes = samples;
    if constexpr (std::endian::native != std::endian::little) {
        writer.bytes.resize(static_cast<size_t>(frames) * 8);
        wav_float_bytes(writer.bytes.data(), samples, frames);
        bytes = writer.bytes.data();
    }
    if (!target_write_all(writer.fd, bytes, static_cast<size_t>(frames) * 8)) {
        writer.error_number = errno;
        writer.error = strerror(errno);
        return false;
    }
    writer.frames += frames;
    return true;
}

// Appends `frames` interleaved stereo frames of 24-bit samples, each in an int32_t from
// -2^23 to 2^23 - 1 (a writer opened with pcm24).
inline bool audio_writer_write_pcm24(AudioWriter& writer, const int32_t* samples, int32_t frames) {
#ifdef TRAKLET_HAVE_SNDFILE
    if (writer.sndfile != nullptr) {
        // libsndfile's ints are full-scale 32-bit: the 24 bits on top, as it writes them.
        writer.wide.resize(static_cast<size_t>(frames) * 2);
        int32_t* wide = writer.wide.data();
        for (int32_t i = 0; i < frames * 2; i++) wide[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) << 8);
        const sf_count_t done = sndfile().writef_int(writer.sndfile, wide, frames);
        if (done != frames) {
            writer.error = sndfile_words(sndfile().strerror(writer.sndfile));
            return false;
        }
        writer.frames += frames;
        return true;
    }
#endif
    writer.bytes.resize(static_cast<size_t>(frames) * 6);
    wav_pcm24_bytes(writer.bytes.data(), samples, frames);
    if (!target_write_all(writer.fd, writer.bytes.data(), static_cast<size_t>(frames) * 6)) {
        writer.error_number = errno;
        writer.error = strerror(errno);
        return false;
    }
    writer.frames += frames;
    return true;
}

// Completes the file (headers with the final length, encoder flush).
inline bool audio_writer_finish(AudioWriter& writer, int32_t rate) {
#ifdef TRAKLET_HAVE_SNDFILE
    if (writer.sndfile != nullptr) {
        const int result = sndfile().close(writer.sndfile);
        writer.sndfile = nullptr;
        if (result != 0) writer.error = sndfile_words(sndfile().error_number(result));
        return result == 0;
    }
    (void)rate;
#else
    if (writer.format->sndfile_format != 0) {
        uint8_t header[kWavFloatHeaderBytes];
        uint32_t header_bytes = kWavHeaderBytes;
        if (writer.float_samples) {
            wav_float_header(header, static_cast<uint32_t>(rate), static_cast<uint32_t>(writer.frames * 8));
            header_bytes = kWavFloatHeaderBytes;
        } else {
            uint8_t pcm[kWavHeaderBytes];
            const int64_t frame_bytes = writer.pcm24 ? 6 : 4;
            wav_header(pcm, static_cast<uint32_t>(rate), static_cast<uint32_t>(writer.frames * frame_bytes),
                       writer.pcm24 ? 24 : 16);
            memcpy(header, pcm, sizeof pcm);
        }
        if (lseek(writer.fd, 0, SEEK_SET) != 0 || !target_write_all(writer.fd, header, header_bytes)) {
            writer.error = strerror(errno);
            return false;
        }
    }
#endif
    return true;
}

// Releases an unfinished writer (the target removes what was written).
inline void audio_writer_abandon(AudioWriter& writer) {
#ifdef TRAKLET_HAVE_SNDFILE
    if (writer.sndfile != nullptr) sndfile().close(writer.sndfile);
    writer.sndfile = nullptr;
#else
    (void)writer;
#endif
}
