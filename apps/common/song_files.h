// The songs a command line names, for quibrender's batches and quibplay's playlist: files
// as given, and directories walked recursively for songs (".xm" and ".mod" names, any case,
// and Amiga-style "mod." prefixes), in a stable
// order: the arguments in their order, each directory's songs sorted by their path
// relative to it, byte by byte. Directory links are not followed (no loops); links to
// files are. Header-only: both programs include it.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct SongFile {
    std::string path;      // to open: the argument, or the directory joined with the relative path
    std::string relative;  // below the argument's directory ('/'-separated); a file's own name
                           // when it was named itself
};

// True for a name ending in ".xm" or ".mod", or starting with "mod.", in any case.
inline bool song_file_is_song(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto ends = [&](const char* end) {
        const std::string e = end;
        return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    return ends(".xm") || ends(".mod") || (lower.size() > 4 && lower.compare(0, 4, "mod.") == 0);
}

// The last part of a path ('/', and on Windows also '\\' and ':', separate the parts).
inline std::string song_file_base_name(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\:");
#else
    const size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The songs `arguments` name. A directory's walk that fails somewhere, or that finds no
// song, adds a line to `problems` ("'DIR': no songs", or the system's words); a
// name that is no directory is kept as a file, for the load to accept or refuse.
inline std::vector<SongFile> song_files(const std::vector<std::string>& arguments, std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    std::vector<SongFile> songs;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!fs::is_directory(fs::path(argument), error)) {
            songs.push_back({argument, song_file_base_name(argument)});
            continue;
        }
        std::vector<SongFile> found;
        const fs::path root = fs::path(argument);
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::error_code kind;
            if (!walk->is_regular_file(kind) || !song_file_is_song(walk->path().filename().string())) continue;
            const std::string relative = walk->path().lexically_relative(root).generic_string();
            found.push_back({walk->path().string(), relative});
        }
        if (error) problems.push_back("'" + argument + "': " + error.message());
        if (found.empty() && !error) problems.push_back("'" + argument + "': no songs (.xm, .mod)");
        std::sort(found.begin(), found.end(),
                  [](const SongFile& a, const SongFile& b) { return a.relative < b.relative; });
        songs.insert(songs.end(), found.begin(), found.end());
    }
    return songs;
}
