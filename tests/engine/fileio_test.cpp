// Whole-file reads and replacing writes: errors name the file, a failed
// write leaves the old file and no temporary behind.
#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "tests/common/file_size_limit.hpp"

namespace fs = std::filesystem;

namespace {

// Under Emscripten (Node's file system) no write can be made to fail by a
// file-size limit, sockets have no file, mkfifo makes a regular file and a
// modification time set lands 1000 times too far from the epoch.
#ifdef __EMSCRIPTEN__
constexpr bool kFileSizeLimits = false, kSocketFiles = false, kFifos = false, kFileTimes = false;
#else
// These are constants rather than macros, so a guarded test body compiles on both platforms and
// the choice is made at run time.
constexpr bool kFileSizeLimits = true, kSocketFiles = true, kFifos = true, kFileTimes = true;
#endif
constexpr const char* kNoFileSizeLimits = "Emscripten sets no file-size limit (setrlimit), so no write can be made to fail";
constexpr const char* kNoFileTimes = "Emscripten sets a wrong modification time (1000 times too far), so no file can be made old";

// Every test gets a fresh folder of its own, so EntryCount can prove that a write left nothing
// extra behind.
class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/hh_fileio_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // A folder without owner write permission would keep its entries, so the permission comes
        // back before the removal. This covers the top folder only; a test that locks a subfolder
        // has to unlock it itself. With ec passed, a failure here does not throw.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Put(const std::string& path, const std::string& data) {
        // The stream is a temporary: it flushes and closes at the end of this statement, so the
        // data can be read by the next one.
        std::ofstream(path, std::ios::binary) << data;
    }
    static std::string Get(const std::string& path) { return hh::ReadWholeFile(path, 1 << 20); }
    // The empty braces become a default directory_iterator, which is the end position. Names that
    // start with a dot are counted, so hidden temporaries show up; the contents of subfolders are
    // not.
    std::size_t EntryCount() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
};

// The FileError of f(), checked to name the file.
template <typename F>
hh::FileError CatchFileError(F f, const std::string& path) {
    try {
        f();
    } catch (const hh::FileError& e) {
        // EXPECT is needed here, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(e.file, path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        return e;
    }
    // Reached only when f() returns normally; an exception of another type passes through to the
    // test framework.
    ADD_FAILURE() << "no FileError for " << path;
    return hh::FileError(path, "none");
}

TEST_F(FileIo, ReadsEveryByteUpToTheLimit) {
    // The length is given because the text holds a zero byte: a, NUL, b, CR, LF and 0x1A make 6.
    // Without it the string would end after the a.
    std::string data("a\0b\r\n\x1A", 6);
    Put(Path("f"), data);
    // The limit is inclusive: 6 bytes pass a limit of 6, while the 7-byte file in the next test is
    // refused by the same limit.
    EXPECT_EQ(hh::ReadWholeFile(Path("f"), 6), data);
    EXPECT_EQ(hh::ReadWholeFile(Path("f"), 100), data);
    Put(Path("empty"), "");
    EXPECT_EQ(hh::ReadWholeFile(Path("empty"), 0), "");
}

TEST_F(FileIo, ReadErrorsNameTheFile) {
    Put(Path("big"), std::string(7, 'x'));
    fs::create_directory(dir / "sub");
    CatchFileError([&] { hh::ReadWholeFile(Path("missing"), 100); }, Path("missing"));
    CatchFileError([&] { hh::ReadWholeFile(Path("sub"), 100); }, Path("sub"));
    CatchFileError([&] { hh::ReadWholeFile(Path("big"), 6); }, Path("big"));
}

TEST_F(FileIo, WriteCreatesAndReplaces) {
    std::string target = Path("out.dat");
    hh::WriteFileReplacing(target, "first");
    EXPECT_EQ(Get(target), "first");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IRUSR | S_IWUSR), unsigned{S_IRUSR | S_IWUSR});  // a new file is its owner's to change
    hh::WriteFileReplacing(target, "again");
    EXPECT_EQ(Get(target), "again");
    ::chmod(target.c_str(), 0640);
    // Six letters and a zero byte: the length keeps the zero, which must reach the file like any
    // other byte.
    hh::WriteFileReplacing(target, std::string("second\0", 7));
    EXPECT_EQ(Get(target), std::string("second\0", 7));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permission bits stay
    EXPECT_EQ(EntryCount(), 1u);           // no temporary left beside it
}

TEST_F(FileIo, RelativeNamesWriteInTheCurrentFolder) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    hh::WriteFileReplacing("rel.txt", "x");
    // The current folder belongs to the whole process, so it is put back before anything else
    // runs. Path() is absolute and finds the file from anywhere.
    fs::current_path(old);
    EXPECT_EQ(Get(Path("rel.txt")), "x");
}

TEST_F(FileIo, FailedWriteLeavesTheOldFileAndNoTemporary) {
    if (!kFileSizeLimits) GTEST_SKIP() << kNoFileSizeLimits;
    std::string target = Path("keep.hxl");
    Put(target, "old content");
    {
        // The 100 bytes cannot fit under 16, so the write fails after the target already exists.
        // The block ends the limit's lifetime before the checks below.
        FileSizeLimit limit(16);
        CatchFileError([&] { hh::WriteFileReplacing(target, std::string(100, 'n')); }, target);
    }
    EXPECT_EQ(Get(target), "old content");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIo, WriteErrorsNameTheFile) {
    fs::create_directory(dir / "folder");
    Put(Path("folder/inside"), "x");
    // The target is a folder with a file in it; the refusal must leave that file alone.
    CatchFileError([&] { hh::WriteFileReplacing(Path("folder"), "data"); }, Path("folder"));
    EXPECT_EQ(Get(Path("folder/inside")), "x");
    CatchFileError([&] { hh::WriteFileReplacing(Path("no/such/dir/f"), "data"); }, Path("no/such/dir/f"));
    // Every string contains the empty one, so for this name only the comparison with e.file tells
    // anything.
    CatchFileError([&] { hh::WriteFileReplacing("", "data"); }, "");
}

TEST_F(FileIo, ReadOnlyFolderRefusesTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::string target = Path("ro/keep");
    fs::create_directory(dir / "ro");
    Put(target, "old");
    // Read and search permission without write: the old file can still be found and is itself
    // writable, but no entry can be added to or renamed in its folder.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    CatchFileError([&] { hh::WriteFileReplacing(target, "new"); }, target);
    // TearDown unlocks only the top folder, so this one must be writable again for its file to be
    // deleted.
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(Get(target), "old");
}

// What a refusal says each kind of file is, and that it says it at once: a
// FIFO no one writes would block an open without O_NONBLOCK for ever.
TEST_F(FileIo, FilesThatAreNotRegularAreRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(Path("fifo.hxl").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.hxl");
    const std::string sockPath = Path("socket.hxl");
    int sock = -1;
    if (kSocketFiles) {  // Emscripten's sockets have no file
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less leaves room for a final zero, which the zeroed addr already holds.
        ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
        std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
        // Binding creates the socket's file; neither listen nor a connection is needed for the
        // read to meet it.
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    const struct {
        std::string path;
        const char* what;
    } cases[] = {
        {Path("fifo.hxl"), "is a named pipe (FIFO)"},
        {"/dev/zero", "is a character device"},
        {"/dev/null", "is a character device"},
        {Path("folder.hxl"), "is a folder"},
        {sockPath, "is a socket"},
    };
    for (const auto& c : cases) {
        if ((c.path == sockPath && !kSocketFiles) || (c.path == Path("fifo.hxl") && !kFifos)) continue;
        hh::FileError e = CatchFileError([&] { hh::ReadWholeFile(c.path, 1 << 20); }, c.path);
        EXPECT_EQ(e.kind, hh::FileErrorKind::NotRegular) << c.path;
        EXPECT_NE(e.reason.find(c.what), std::string::npos) << e.what();
    }
    // Closing does not delete the socket's file; TearDown removes it with the folder.
    if (sock >= 0) ::close(sock);
}

TEST_F(FileIo, ErrorsSayTheirKind) {
    Put(Path("big"), std::string(7, 'x'));
    Put(Path("target"), "x");
    const auto kindOf = [&](auto f, const std::string& path) { return CatchFileError(f, path).kind; };
    EXPECT_EQ(kindOf([&] { hh::ReadWholeFile(Path("missing"), 100); }, Path("missing")), hh::FileErrorKind::NotFound);
    EXPECT_EQ(kindOf([&] { hh::ReadWholeFile(Path("big"), 6); }, Path("big")), hh::FileErrorKind::TooLarge);
    EXPECT_EQ(kindOf([&] { hh::WriteFileReplacing(Path("no/dir/f"), ""); }, Path("no/dir/f")),
              hh::FileErrorKind::WriteFailed);
    if (kFileSizeLimits) {
        // The limit must end with this block, since the Put of "secret" below writes a byte.
        FileSizeLimit limit(0);
        EXPECT_EQ(kindOf([&] { hh::WriteFileReplacing(Path("target"), "longer"); }, Path("target")),
                  hh::FileErrorKind::WriteFailed);
    }
    if (::geteuid() != 0) {
        Put(Path("secret"), "x");
        // Deleting a file needs permission on its folder, not on the file, so TearDown still
        // succeeds.
        fs::permissions(dir / "secret", fs::perms::none);
        EXPECT_EQ(kindOf([&] { hh::ReadWholeFile(Path("secret"), 100); }, Path("secret")),
                  hh::FileErrorKind::Unreadable);
    }
}

// A file its owner made read-only is not replaced by a rename, root or not:
// a write in place would be refused for its user.
TEST_F(FileIo, ReadOnlyTargetIsRefusedAndKept) {
    const std::string target = Path("f.dat");
    Put(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string link = Path("link.dat");
    fs::create_symlink(target, link);
    for (const std::string& path : {target, link}) {
        // Through the link, the error must name the link as the caller gave it, not the file it
        // leads to.
        hh::FileError e = CatchFileError([&] { hh::WriteFileReplacing(path, "new"); }, path);
        EXPECT_EQ(e.kind, hh::FileErrorKind::ReadOnly);
        EXPECT_NE(e.reason.find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Get(target), "old");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The file and its link, and no temporary.
    EXPECT_EQ(EntryCount(), 2u);
}

// Temporaries that a killed save left beside the target go with its next
// save; a young one (a save under way), another target's, links and names
// a person chose stay.
TEST_F(FileIo, NextSaveRemovesStaleTemporariesOfItsTarget) {
    if (!kFileTimes) GTEST_SKIP() << kNoFileTimes;
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const auto put = [&](const std::string& name, std::time_t mtime) {
        Put(Path(name), "partial");
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0) << name;
    };
    // The two names expected to go are the target's name between dots, then six letters and
    // digits, and are an hour old. Each name below breaks one condition: too young, letters of a
    // single case only, five or seven characters, a hyphen, another target, or no leading dot.
    put(".t.dat.aB3xYz", hourAgo);
    put(".t.dat.Q7RT2K", hourAgo);
    put(".t.dat.Qw7rTy", std::time(nullptr));  // a save under way
    put(".t.dat.backup", hourAgo);
    put(".t.dat.BACKUP", hourAgo);
    put(".t.dat.aB3xY", hourAgo);
    put(".t.dat.aB3xYzz", hourAgo);
    put(".t.dat.aB-xYz", hourAgo);
    put(".u.dat.aB3xYz", hourAgo);
    put("t.dat.aB3xYz", hourAgo);
    put("linked", hourAgo);
    // A hard link shares the file's hour-old time and its name fits the pattern, so only its being
    // a second name for the file sets it apart.
    fs::create_hard_link(Path("linked"), Path(".t.dat.Lk4nKd"));
    fs::create_symlink(Path("linked"), Path(".t.dat.Sy5mLk"));
    const std::size_t before = EntryCount();

    hh::WriteFileReplacing(Path("t.dat"), "new");
    EXPECT_EQ(Get(Path("t.dat")), "new");
    EXPECT_FALSE(fs::exists(Path(".t.dat.aB3xYz")));
    EXPECT_FALSE(fs::exists(Path(".t.dat.Q7RT2K")));
    // Of 13 entries, two go and t.dat is added, which leaves 12. As the two checks above name the
    // ones that went, this count shows that all the others stayed.
    EXPECT_EQ(EntryCount(), before + 1 - 2);
    EXPECT_EQ(Get(Path("linked")), "partial");
}

}  // namespace
