#pragma once
// One application object for every test of the platform layer, created
// before the first test and released after the last one (before exit, while
// Qt's own globals still exist).
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <memory>

inline std::unique_ptr<hh::platform::Application>& TestAppSlot() {
    static std::unique_ptr<hh::platform::Application> app;
    return app;
}

inline hh::platform::Application& TestApp() {
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    if (!TestAppSlot()) TestAppSlot() = std::make_unique<hh::platform::Application>(argc, argv);
    return *TestAppSlot();
}

struct TestAppEnvironment : ::testing::Environment {
    void SetUp() override { TestApp(); }
    void TearDown() override { TestAppSlot().reset(); }
};

inline ::testing::Environment* const kTestAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestAppEnvironment);
