// quibrender --info: what a loaded song is, as text for people or as one JSON object (a
// line of its own) for scripts. Names are shown as stored, without trailing spaces; bytes
// above 127 are read as Latin-1 and written as UTF-8; control bytes are '.' in the text
// and escaped in JSON.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "traklet.h"

namespace song_info_detail {

// A stored name (at most `size` bytes, ended by a zero byte) without trailing spaces.
inline std::string stored_name(const char* name, size_t size) {
    std::string text;
    for (size_t i = 0; name != nullptr && i < size && name[i] != '\0'; ++i) text += name[i];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// One Latin-1 byte as UTF-8.
inline void append_latin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline std::string text_name(const std::string& name) {
    std::string out;
    for (const char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c == 0x7F) out += '.';
        else append_latin1(out, c);
    }
    return out;
}

// The stored tracker name, or the one the reader tells where the file stores none (MOD).
inline std::string tracker_text(const SongInfo& info) {
    const std::string stored = stored_name(info.tracker_name, 20);
    return stored.empty() && info.tracker != nullptr ? std::string(info.tracker) : stored;
}

}  // namespace song_info_detail

// True when `text` is well-formed UTF-8 (no overlong forms or surrogates checked: enough
// to keep a JSON reader from refusing it).
inline bool song_info_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) continue;
        const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0) return false;
        for (int k = 0; k < more; ++k)
            if (++i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

// A JSON string, quotes included, of `text`: bytes above 127 read as Latin-1, or with
// `utf8` (file names) kept as they are where they are well-formed UTF-8.
inline std::string json_string(const std::string& text, bool utf8 = false) {
    if (utf8 && !song_info_utf8(text)) utf8 = false;
    std::string out = "\"";
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            (out += '\\') += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (utf8) {
            out += static_cast<char>(c);
        } else {
            song_info_detail::append_latin1(out, c);
        }
    }
    return out + "\"";
}

// "1.04" for the version word 0x0104.
inline std::string song_version_text(uint16_t version) {
    char text[16];
    snprintf(text, sizeof text, "%X.%02X", version >> 8, version & 0xFF);
    return text;
}

// "3:25.123" for 205123 ms.
inline std::string song_duration_text(int64_t ms) {
    char text[32];
    snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
             static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

// Appends each piece in turn. (Not "x" + std::string: MinGW's GCC 12 warns falsely about
// that sum under -Werror.)
inline void song_info_append(std::string& out, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) out.append(piece);
}

// The text form: the file, then one field a line, the instruments numbered from 1.
inline std::string song_info_text(const std::string& file, const Module* song) {
    using namespace song_info_detail;
    SongInfo info{};
    song_get_info(song, &info);
    const int64_t ms = song_duration_ms(song);
    std::string out;
    song_info_append(out, {file, "\n"});
    song_info_append(out, {"  name         \"", text_name(stored_name(info.name, 20)), "\"\n"});
    song_info_append(out, {"  tracker      \"", text_name(song_info_detail::tracker_text(info)), "\"\n"});
    song_info_append(out, {"  format       ", info.format_name, info.format == TRAKLET_FORMAT_XM ? " " : "",
                           info.format == TRAKLET_FORMAT_XM ? song_version_text(info.version) : std::string(),
                           info.linear_frequencies ? ", linear frequencies\n" : ", Amiga frequencies\n"});
    song_info_append(out, {"  channels     ", std::to_string(info.channels), "\n"});
    song_info_append(out, {"  orders       ", std::to_string(info.length), "\n"});
    song_info_append(out, {"  patterns     ", std::to_string(info.patterns), "\n"});
    song_info_append(out, {"  instruments  ", std::to_string(info.instruments), "\n"});
    for (int32_t i = 0; i < info.instruments; ++i) {
        char number[16];
        snprintf(number, sizeof number, "%6d ", i + 1);
        song_info_append(out, {number, "\"", text_name(stored_name(song_get_instrument_name(song, i), 22)), "\"\n"});
    }
    if (ms >= 0)
        song_info_append(out, {"  duration     ", song_duration_text(ms), " (", std::to_string(ms), " ms, once through)\n"});
    else
        out += "  duration     unknown (no repeat within 60 minutes)\n";
    return out;
}

// The JSON form: one object on one line. duration_ms is song_duration_ms (null where it
// is -1), duration_frames song_duration_frames at the song's rate.
inline std::string song_info_json(const std::string& file, const Module* song) {
    using namespace song_info_detail;
    SongInfo info{};
    song_get_info(song, &info);
    const int64_t ms = song_duration_ms(song);
    const int64_t frames = song_duration_frames(song);
    std::string out;
    song_info_append(out, {"{\"file\":", json_string(file, true)});
    song_info_append(out, {",\"format\":\"", info.format_name, "\",\"version\":\"", song_version_text(info.version), "\""});
    song_info_append(out, {",\"name\":", json_string(stored_name(info.name, 20))});
    song_info_append(out, {",\"tracker\":", json_string(song_info_detail::tracker_text(info))});
    song_info_append(out, {",\"channels\":", std::to_string(info.channels)});
    song_info_append(out, {",\"orders\":", std::to_string(info.length)});
    song_info_append(out, {",\"patterns\":", std::to_string(info.patterns)});
    song_info_append(out, {",\"linear_frequencies\":", info.linear_frequencies ? "true" : "false"});
    out += ",\"instruments\":[";
    for (int32_t i = 0; i < info.instruments; ++i) {
        if (i > 0) out += ',';
        out += json_string(stored_name(song_get_instrument_name(song, i), 22));
    }
    song_info_append(out, {"],\"rate\":", std::to_string(song_get_rate(song))});
    song_info_append(out, {",\"duration_ms\":", ms >= 0 ? std::to_string(ms) : "null"});
    song_info_append(out, {",\"duration_frames\":", frames >= 0 ? std::to_string(frames) : "null"});
    out += "}\n";
    return out;
}

// A file that could not be read as a song, for --info --json.
inline std::string song_info_json_error(const std::string& file, const std::string& error) {
    std::string out;
    song_info_append(out, {"{\"file\":", json_string(file, true), ",\"error\":", json_string(error, true), "}\n"});
    return out;
}
