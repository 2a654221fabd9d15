#include "engine/fileio.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/errors.hpp"

namespace hh {

std::string ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, errno == ENOENT ? "file not found" : std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw FileError(path, "is a folder, not a file");
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            throw FileError(path, std::strerror(e));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > maxBytes) {
            ::close(fd);
            throw FileError(path, "file is too large (more than " + std::to_string(maxBytes) + " bytes)");
        }
    }
    ::close(fd);
    return data;
}

namespace {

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

void WriteFileReplacing(const std::string& path, const std::string& data) {
    if (path.empty()) throw FileError(path, "no file name");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw FileError(path, "is a folder, not a file");
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe is written in place: replacing it by a file
            // would hide the write's failure and lose the device.
            int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw FileError(path, std::strerror(errno));
            int e = WriteAll(fd, data);
            if (::close(fd) != 0 && e == 0) e = errno;
            if (e != 0) throw FileError(path, std::strerror(e));
            return;
        }
    }
    // Through a symbolic link the linked file is replaced, not the link.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }

    std::string dir = ".";
    std::string base = target;
    if (auto slash = target.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : target.substr(0, slash);
        base = target.substr(slash + 1);
    }
    std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw FileError(path, std::string("cannot create a file in ") + dir + ": " + std::strerror(errno));

    // On any failure the temporary goes and the old file stays as it was.
    auto discard = [&](int e) {
        ::unlink(tmp.c_str());
        throw FileError(path, std::strerror(e));
    };
    auto fail = [&](int e) {
        ::close(fd);
        discard(e);
    };
    // Keep the old file's permission bits; a new file gets the usual 0666 & ~umask.
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (int e = WriteAll(fd, data)) fail(e);
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    if (::close(fd) != 0) discard(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) discard(errno);
}

}  // namespace hh
