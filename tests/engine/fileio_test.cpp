// Whole-file reads and replacing writes: errors name the file, a failed
// write leaves the old file and no temporary behind.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "tests/common/file_size_limit.hpp"

namespace fs = std::filesystem;

namespace {

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hh_fileio_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Put(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    static std::string Get(const std::string& path) { return hh::ReadWholeFile(path, 1 << 20); }
    std::size_t EntryCount() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
};

// The FileError of f(), checked to name the file.
template <typename F>
hh::FileError CatchFileError(F f, const std::string& path) {
    try {
        f();
    } catch (const hh::FileError& e) {
        EXPECT_EQ(e.file, path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        return e;
    }
    ADD_FAILURE() << "no FileError for " << path;
    return hh::FileError(path, "none");
}

TEST_F(FileIo, ReadsEveryByteUpToTheLimit) {
    std::string data("a\0b\r\n\x1A", 6);
    Put(Path("f"), data);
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
    ::chmod(target.c_str(), 0640);
    hh::WriteFileReplacing(target, std::string("second\0", 7));
    EXPECT_EQ(Get(target), std::string("second\0", 7));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permission bits stay
    EXPECT_EQ(EntryCount(), 1u);           // no temporary left beside it
}

TEST_F(FileIo, RelativeNamesWriteInTheCurrentFolder) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    hh::WriteFileReplacing("rel.txt", "x");
    fs::current_path(old);
    EXPECT_EQ(Get(Path("rel.txt")), "x");
}

TEST_F(FileIo, FailedWriteLeavesTheOldFileAndNoTemporary) {
    std::string target = Path("keep.hxl");
    Put(target, "old content");
    {
        FileSizeLimit limit(16);
        CatchFileError([&] { hh::WriteFileReplacing(target, std::string(100, 'n')); }, target);
    }
    EXPECT_EQ(Get(target), "old content");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIo, WriteErrorsNameTheFile) {
    fs::create_directory(dir / "folder");
    Put(Path("folder/inside"), "x");
    CatchFileError([&] { hh::WriteFileReplacing(Path("folder"), "data"); }, Path("folder"));
    EXPECT_EQ(Get(Path("folder/inside")), "x");
    CatchFileError([&] { hh::WriteFileReplacing(Path("no/such/dir/f"), "data"); }, Path("no/such/dir/f"));
    CatchFileError([&] { hh::WriteFileReplacing("", "data"); }, "");
}

TEST_F(FileIo, ReadOnlyFolderRefusesTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::string target = Path("ro/keep");
    fs::create_directory(dir / "ro");
    Put(target, "old");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    CatchFileError([&] { hh::WriteFileReplacing(target, "new"); }, target);
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(Get(target), "old");
}

}  // namespace
