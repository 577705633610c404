// The QApplication every window case runs under, set up with the same style,
// palette, names, icon and style sheet that main() installs.
#include "startup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        _app = std::make_unique<QApplication>(_argc, _argv);
        set_up_application(*_app);
    }
    void TearDown() override { _app.reset(); }

private:
    // QApplication keeps references to these for its whole life.
    int _argc = 1;
    char _name[13] = "window_tests";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _app;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
