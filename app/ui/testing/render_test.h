#pragma once
// The fixture of render tests: a fresh QmlRender per test with the ambient
// clock frozen at 0, and a failure for every QML warning the test caused.

#include "app/ui/testing/qml_render.h"

#include <gtest/gtest.h>

namespace korvane::testing {

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QmlRender::freezeAmbientClock(0);
        render_ = std::make_unique<QmlRender>();
    }
    void TearDown() override {
        EXPECT_TRUE(render_->warnings().isEmpty()) << render_->errors().toStdString();
        render_.reset();
    }

    [[nodiscard]] QmlRender& render() { return *render_; }

private:
    std::unique_ptr<QmlRender> render_;
};

} // namespace korvane::testing
