#pragma once
// One application object for every test of the platform layer.
#include "platform/platform.hpp"

inline hh::platform::Application& TestApp() {
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    static hh::platform::Application app(argc, argv);
    return app;
}
