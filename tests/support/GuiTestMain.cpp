// Runs the window tests inside the program's own application object, on the
// offscreen platform unless a display is asked for.
#include "Application.h"
#include "ErrorBox.h"
#include "OffscreenMessages.h"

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
