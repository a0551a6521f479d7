// Where quibrender's output goes, chosen so that nothing but the tool's own file is ever
// replaced:
// - "-": standard output, written as the render goes.
// - a regular file, or a name that does not exist yet: a temporary file beside it, renamed
//   over it only once the render is complete;
// - a symbolic link: followed to its final target, which is then treated as above (the
//   link stays; the temporary file goes beside the target);
// - anything else (character or block device, FIFO, socket): opened and written straight,
//   never created, truncated or renamed over. A format that must seek back to finish its
//   header is first written to a temporary file in $TMPDIR and copied in once complete.
// On Windows the same rules hold in its terms: no symbolic links are followed, the
// temporary file replaces the target with MoveFileEx, and every file is opened in binary
// mode (text mode would turn each 0x0A byte into 0x0D 0x0A).
#pragma once
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

enum class TargetKind { standard_output, replace_file, write_into };

struct RenderTarget {
    TargetKind kind = TargetKind::standard_output;
    std::string path;       // the file written or replaced, symbolic links followed
    int fd = -1;            // where the encoder writes
    int into_fd = -1;       // write_into: the opened target itself
    std::string temp_path;  // removed on every failure
};

// Follows symbolic links to the final name, which may not exist yet. False (errno set)
// for a loop or a name that cannot be read.
inline bool target_follow_links(const std::string& name, std::string& path) {
    path = name;
#ifdef _WIN32
    return true;  // links there are rare and need a handle to resolve: the name is the target
#else
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length < 0) return false;
        link[length] = '\0';
        if (link[0] == '/') {
            path = link;
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    errno = ELOOP;
    return false;
#endif
}

// A private temporary file from `pattern` (ending in XXXXXX) with the permissions a new
// file would get.
inline int target_make_temp(std::string& pattern) {
    const int fd = mkstemp(pattern.data());  // MinGW's opens in binary mode
    if (fd < 0) return -1;
#ifndef _WIN32
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
#endif
    return fd;
}

// Puts the complete file `from` in place of `to`. On Windows rename() refuses an existing
// target, so rendering twice to one name would fail there. False with errno set.
inline bool target_replace(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_PATH_NOT_FOUND                                   ? ENOENT
            : error == ERROR_DISK_FULL                                        ? ENOSPC
                                                                              : EIO;
    return false;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

inline void target_discard(RenderTarget& target) {
    if (target.fd >= 0 && target.fd != STDOUT_FILENO && target.fd != target.into_fd) close(target.fd);
    if (target.into_fd >= 0) close(target.into_fd);
    target.fd = target.into_fd = -1;
    if (!target.temp_path.empty()) unlink(target.temp_path.c_str());
    target.temp_path.clear();
}

// Opens `name` for writing as described above; `seeks`: the format rewrites its header.
// False with errno set.
inline bool target_open(RenderTarget& target, const char* name, bool seeks) {
    if (std::string(name) == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // text mode would turn each 0x0A into 0x0D 0x0A
#endif
        target.kind = TargetKind::standard_output;
        target.fd = STDOUT_FILENO;
        return true;
    }
    if (!target_follow_links(name, target.path)) return false;
    struct stat info;
    const bool exists = stat(target.path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!exists || S_ISREG(info.st_mode)) {
        target.kind = TargetKind::replace_file;
        target.temp_path = target.path + ".partXXXXXX";
        target.fd = target_make_temp(target.temp_path);
        if (target.fd < 0) target.temp_path.clear();
        return target.fd >= 0;
    }
    target.kind = TargetKind::write_into;
    // No O_CREAT or O_TRUNC: what is there stays what it is. A FIFO waits for its reader.
#ifdef _WIN32
    target.into_fd = open(target.path.c_str(), O_WRONLY | O_BINARY);
#else
    target.into_fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
    if (target.into_fd < 0) return false;
    if (!seeks) {
        target.fd = target.into_fd;
        return true;
    }
#ifdef _WIN32
    const char* dir = getenv("TEMP");
    target.temp_path = std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "\\quibrender.XXXXXX";
#else
    const char* dir = getenv("TMPDIR");
    target.temp_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quibrender.XXXXXX";
#endif
    target.fd = target_make_temp(target.temp_path);
    if (target.fd < 0) {
        const int error = errno;
        target.temp_path.clear();
        target_discard(target);
        errno = error;
        return false;
    }
    return true;
}

// Writes all `count` bytes, going on after interruptions by signals that were handled.
inline bool target_write_all(int fd, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t done = write(fd, at, count);
        if (done < 0 && errno == EINTR) continue;
#ifdef _WIN32
        // The runtime reports a pipe whose reader went away as EINVAL, and the system's own
        // error is not always kept (Wine: ERROR_PIPE_NOT_CONNECTED, or none). A valid
        // buffer written to a pipe fails for no other reason.
        if (done < 0 && errno != EPIPE) {
            const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
            if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE) errno = EPIPE;
        }
#endif
        if (done <= 0) return false;
        at += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// Puts the complete output in place: renames the temporary file over the target, or
// copies it into the device or FIFO. False with errno set; the caller then discards.
inline bool target_finish(RenderTarget& target) {
    if (target.kind == TargetKind::standard_output) return true;
    if (target.kind == TargetKind::replace_file) {
        const int fd = target.fd;
        target.fd = -1;
        if (close(fd) != 0 || !target_replace(target.temp_path, target.path)) return false;
        target.temp_path.clear();
        return true;
    }
    if (target.fd != target.into_fd) {
        if (lseek(target.fd, 0, SEEK_SET) != 0) return false;
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(target.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) break;
            if (!target_write_all(target.into_fd, buffer, static_cast<size_t>(got))) return false;
        }
        close(target.fd);
        target.fd = -1;
        unlink(target.temp_path.c_str());
        target.temp_path.clear();
    }
    const int fd = target.into_fd;
    target.into_fd = target.fd = -1;
    return close(fd) == 0;
}
