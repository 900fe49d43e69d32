// Runs the window tests inside the program's own application object, on the
// offscreen platform unless a display is asked for.
#include "qt/Application.h"
#include "qt/ErrorBox.h"
#include "tests/support/OffscreenMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QuietOffscreenMessages();
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
