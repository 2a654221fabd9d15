// One application object for the whole test program, as the program has one.
// It goes before the program's exit, while Qt's own state still exists.
#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.hpp"

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "hhcalc-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<hh::platform::Application>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<hh::platform::Application> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace
