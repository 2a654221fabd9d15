// The per-user store: values kept across sessions in the file the
// environment names, a key never set reading "", and a store that cannot be
// written saying so.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace {

using hh::platform::SetUserSetting;
using hh::platform::UserSetting;

// Points the store at a file for the test's duration.
class UserSettingsTest : public ::testing::Test {
protected:
    void Use(const std::string& file) { setenv("HHCALC_USER_SETTINGS", file.c_str(), 1); }
    void SetUp() override {
        const char* before = std::getenv("HHCALC_USER_SETTINGS");
        hadBefore_ = before != nullptr;
        if (before) before_ = before;
        // A name of this process's own: other test runs on the machine use the folder too.
        file_ = testing::TempDir() + "user-settings-test-" + std::to_string(::getpid()) + ".ini";
        std::filesystem::remove(file_);
        Use(file_);
    }
    void TearDown() override {
        std::filesystem::remove(file_);
        if (hadBefore_) setenv("HHCALC_USER_SETTINGS", before_.c_str(), 1);
        else unsetenv("HHCALC_USER_SETTINGS");
    }
    std::string file_;

private:
    bool hadBefore_ = false;
    std::string before_;
};

TEST_F(UserSettingsTest, ValuesAreKeptInTheNamedFile) {
    EXPECT_EQ(UserSetting("convention"), "");
    ASSERT_TRUE(SetUserSetting("convention", "modern"));
    ASSERT_TRUE(SetUserSetting("restingPotential", "-70.5"));
    EXPECT_EQ(UserSetting("convention"), "modern");
    EXPECT_EQ(UserSetting("restingPotential"), "-70.5");
    EXPECT_TRUE(std::filesystem::exists(file_));
    ASSERT_TRUE(SetUserSetting("convention", "1952"));
    EXPECT_EQ(UserSetting("convention"), "1952");
}

TEST_F(UserSettingsTest, AStoreThatCannotBeWrittenSaysSo) {
    Use("/proc/hhcalc-no-such-folder/user.ini");
    EXPECT_FALSE(SetUserSetting("convention", "modern"));
    EXPECT_EQ(UserSetting("convention"), "");
}

}  // namespace
