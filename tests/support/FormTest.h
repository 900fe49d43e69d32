// The fixture of the window tests: a fresh main window for each test, in the
// C locale, with the error list and the channel table as the program starts
// them, and what else a test asks for in its options.
#pragma once

#include "tests/support/GuiTestSupport.h"
#include "qt/MainUnit.h"
#include "tests/support/WatchedQtCanvas.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a window test asks of its fixture.
struct TFormOptions {
    // A scratch directory of this prefix is the current directory during the
    // test, so that "Config.txt" is the test's own; none when null.
    const char *ScratchPrefix = nullptr;
    // Error boxes are collected in boxes instead of shown.
    bool CollectBoxes = true;
    // The grid draws through a TWatchedQtCanvas, kept in canvas.
    bool WatchCanvas = false;
    // SetUp returns once the window is on the (offscreen) screen and active.
    bool WaitExposed = false;
};

class FormTest : public ::testing::Test {
protected:
    explicit FormTest(TFormOptions Options = {}) : options_(Options) {}

    void SetUp() override;
    void TearDown() override;

    std::optional<TScratchDirectory> scratch;
    std::vector<std::string> boxes;
    std::unique_ptr<TMainForm> form;
    TWatchedQtCanvas *canvas = nullptr;

private:
    TFormOptions options_;
};
