// A stand-in for the acquisition library that records every call the program
// makes and answers with statuses the test chooses.
#pragma once

#include "zav/Zav.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RecordingZav {

struct TCall {
    std::string Function;
    double First = 0;           // threshold or rate
    double Second = 0;          // second break-detect argument
    bool TextIsNull = false;    // configuration text pointer was null
    std::string Text;           // configuration bytes, Size of them
    bool TextTerminated = false;// a zero byte followed the counted bytes
    std::uint32_t Size = 0;
    TZavDataCallback Callback = nullptr;
};

struct TAnswers {
    TZavStatus BreakDetect = 0;
    TZavStatus ConfigureChannels = 0;
    TZavStatus Start = 0;
    TZavStatus Stop = 0;
    std::function<void()> OnStop;                    // runs inside Zav_StopAcquisition
    std::function<void(TZavDataCallback)> OnStart;   // runs inside Zav_StartAcquisition
};

std::vector<TCall> &Calls();
TAnswers &Answers();
// Forgets the calls and restores all-zero answers.
void Reset();

} // namespace RecordingZav
