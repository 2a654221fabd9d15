#include "engine/fileio.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "engine/errors.hpp"

namespace hh {
namespace {

// What a file that is not a regular one is, as a refusal says it.
const char* NotRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

[[noreturn]] void ThrowOpenError(const std::string& path, int e) {
    if (e == ENOENT) throw FileError(path, "file not found", FileErrorKind::NotFound);
    throw FileError(path, std::strerror(e), FileErrorKind::Unreadable);
}

std::string TooLargeReason(std::size_t maxBytes) {
    return "file is too large (more than " + std::to_string(maxBytes) + " bytes)";
}

}  // namespace

std::string ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    // A FIFO or device is refused before it is opened (opening a FIFO blocks
    // until a writer comes); the opened descriptor is checked again, so that a
    // file swapped in between is refused as well, and O_NONBLOCK keeps that
    // open from blocking.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) ThrowOpenError(path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError(path, NotRegularReason(st.st_mode), FileErrorKind::NotRegular);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) ThrowOpenError(path, errno);
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        throw FileError(path, std::strerror(e), FileErrorKind::Unreadable);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(path, NotRegularReason(st.st_mode), FileErrorKind::NotRegular);
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        throw FileError(path, TooLargeReason(maxBytes), FileErrorKind::TooLarge);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            throw FileError(path, std::strerror(e), FileErrorKind::Unreadable);
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > maxBytes) {  // a file that grows, or reports no size (/proc)
            ::close(fd);
            throw FileError(path, TooLargeReason(maxBytes), FileErrorKind::TooLarge);
        }
    }
    ::close(fd);
    return data;
}

namespace {

// A temporary older than this is taken for one left by a killed save; a
// running save writes, flushes and renames its temporary well within it.
constexpr std::time_t kStaleTemporarySeconds = 60;
constexpr std::size_t kRandomChars = 6;  // mkstemp's XXXXXX

struct TargetPlace {
    std::string target;  // path with symbolic links resolved
    std::string dir;     // its folder
    std::string base;    // its name in the folder
};

TargetPlace PlaceOf(const std::string& path) {
    // Through a symbolic link the linked file is replaced, not the link.
    TargetPlace p{path, ".", path};
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        p.target = real;
        std::free(real);
    }
    p.base = p.target;
    if (auto slash = p.target.rfind('/'); slash != std::string::npos) {
        p.dir = slash == 0 ? "/" : p.target.substr(0, slash);
        p.base = p.target.substr(slash + 1);
    }
    return p;
}

// The mask of a new file's permission bits. Emscripten's umask() is a record
// of its own, 0777 until a program sets it, not the mask of the Node process
// whose file system it writes to: there the process is asked (022 without one).
mode_t CreationMask() {
#ifdef __EMSCRIPTEN__
    return static_cast<mode_t>(EM_ASM_INT({
        return typeof process === 'object' && typeof process.umask === 'function' ? process.umask() : 18;
    }));
#else
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
#endif
}

int CreateTemporary(const std::string& path, const TargetPlace& place, std::string& tmpName) {
    tmpName = (place.dir == "/" ? "" : place.dir) + "/." + place.base + "." + std::string(kRandomChars, 'X');
    int fd = ::mkstemp(tmpName.data());
    if (fd < 0) {
        throw FileError(path, std::string("cannot create a file in ") + place.dir + ": " + std::strerror(errno),
                        FileErrorKind::WriteFailed);
    }
    return fd;
}

// Whether name is ".BASE." followed by mkstemp's six random characters. A
// suffix of one character class only (".notes.txt.backup", ".f.dat.BACKUP",
// ".f.dat.202612") is taken for a name a person chose, and kept.
bool IsTemporaryName(std::string_view name, const std::string& base) {
    const std::size_t prefix = base.size() + 2;
    if (name.size() != prefix + kRandomChars || name[0] != '.' || name.substr(1, base.size()) != base ||
        name[prefix - 1] != '.') {
        return false;
    }
    bool lower = false, upper = false, digit = false;
    for (char c : name.substr(prefix)) {
        if (c >= 'a' && c <= 'z') {
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            upper = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    return int(lower) + int(upper) + int(digit) >= 2;
}

// Removes the temporaries of this target that a killed save left: regular
// files of one link, owned by this user, unchanged for a while (a concurrent
// save's temporary is younger). Failures change nothing and are ignored.
void RemoveStaleTemporaries(const TargetPlace& place) {
    DIR* d = ::opendir(place.dir.c_str());
    if (!d) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        if (!IsTemporaryName(e->d_name, place.base)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kStaleTemporarySeconds) continue;
        ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Writes all of data to fd; returns 0 or the errno of the failure.
int WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int CreateTemporaryBeside(const std::string& path, std::string& tmpName) {
    return CreateTemporary(path, PlaceOf(path), tmpName);
}

void WriteFileReplacing(const std::string& path, const std::string& data) {
    if (path.empty()) throw FileError(path, "no file name", FileErrorKind::WriteFailed);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw FileError(path, "is a folder, not a file", FileErrorKind::NotRegular);
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe is written in place: replacing it by a file
            // would hide the write's failure and lose the device.
            int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw FileError(path, std::strerror(errno), FileErrorKind::WriteFailed);
            int e = WriteAll(fd, data);
            if (::close(fd) != 0 && e == 0) e = errno;
            if (e != 0) throw FileError(path, std::strerror(e), FileErrorKind::WriteFailed);
            return;
        }
        // A file the user could not write in place is not replaced either,
        // though the folder would allow the rename. The owner's write bit
        // decides for every user (root included, whom access() lets write
        // anything); access() adds what else forbids this user to write.
        if ((st.st_mode & S_IWUSR) == 0) {
            throw FileError(path, "the file is read-only (its owner has no write permission), so it was not replaced",
                            FileErrorKind::ReadOnly);
        }
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
            throw FileError(path, std::string("the file may not be written (") + std::strerror(errno) +
                                      "), so it was not replaced",
                            FileErrorKind::ReadOnly);
        }
    }
    const TargetPlace place = PlaceOf(path);
    std::string tmp;
    int fd = CreateTemporary(path, place, tmp);

    // On any failure the temporary goes and the old file stays as it was.
    auto discard = [&](int e) {
        ::unlink(tmp.c_str());
        throw FileError(path, std::strerror(e), FileErrorKind::WriteFailed);
    };
    auto fail = [&](int e) {
        ::close(fd);
        discard(e);
    };
    // Keep the old file's permission bits; a new file gets the usual 0666 & ~umask.
    if (::stat(place.target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, 0666 & ~CreationMask());
    }
    if (int e = WriteAll(fd, data)) fail(e);
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    if (::close(fd) != 0) discard(errno);
    if (::rename(tmp.c_str(), place.target.c_str()) != 0) discard(errno);
    RemoveStaleTemporaries(place);
}

}  // namespace hh
