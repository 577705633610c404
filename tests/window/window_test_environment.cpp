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
        app_ = std::make_unique<QApplication>(argc_, argv_);
        set_up_application(*app_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to these for its whole life.
    int argc_ = 1;
    char name_[13] = "window_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
