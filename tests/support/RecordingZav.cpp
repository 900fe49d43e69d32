/*
 * Defines the library's four entry points so that each appends its arguments to one shared list
 * and returns the status held in the shared answers. Both outlive a single test, so Reset() must
 * run between tests or earlier calls and hooks carry over.
 */
#include "tests/support/RecordingZav.h"

namespace RecordingZav {

std::vector<TCall> &Calls()
{
    static std::vector<TCall> calls;
    return calls;
}

TAnswers &Answers()
{
    static TAnswers answers;
    return answers;
}

void Reset()
{
    Calls().clear();
    Answers() = TAnswers{};
}

} // namespace RecordingZav

using namespace RecordingZav;

extern "C" {

TZavStatus ZAV_CALL Zav_ConfigureBreakDetect(double Threshold, double Reserved)
{
    TCall call;
    call.Function = "Zav_ConfigureBreakDetect";
    call.First = Threshold;
    call.Second = Reserved;
    Calls().push_back(call);
    return Answers().BreakDetect;
}

TZavStatus ZAV_CALL Zav_ConfigureChannels(const char *Text, uint32_t Size)
{
    TCall call;
    call.Function = "Zav_ConfigureChannels";
    call.TextIsNull = Text == nullptr;
    call.Size = Size;
    if (Text != nullptr) {
        call.Text.assign(Text, Size);
        // Reads one byte past the counted ones, so a non-null Text must be readable at index Size:
        // for "ab" with Size 2, Text[2] is checked.
        call.TextTerminated = Text[Size] == '\0';
    }
    Calls().push_back(call);
    return Answers().ConfigureChannels;
}

TZavStatus ZAV_CALL Zav_StartAcquisition(double Rate, TZavDataCallback Callback)
{
    TCall call;
    call.Function = "Zav_StartAcquisition";
    call.First = Rate;
    call.Callback = Callback;
    Calls().push_back(call);
    // Runs after the call is recorded and before the status is read, so the hook can see this call
    // and still change Start.
    if (Answers().OnStart) Answers().OnStart(Callback);
    return Answers().Start;
}

TZavStatus ZAV_CALL Zav_StopAcquisition(void)
{
    TCall call;
    call.Function = "Zav_StopAcquisition";
    Calls().push_back(call);
    if (Answers().OnStop) Answers().OnStop();
    return Answers().Stop;
}

} // extern "C"
