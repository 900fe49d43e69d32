/* Zav.h - C interface of the Zav acquisition library.
 *
 * The library is called from one thread of the host program (its window
 * thread). It delivers data by calling the host's callback on a thread of its
 * own. On 32-bit Windows every function and the callback use the
 * standard-call convention, as the shipped binary does.
 */
#ifndef ZAV_H
#define ZAV_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#  define ZAV_CALL __stdcall
#else
#  define ZAV_CALL
#endif

#if defined(ZAV_BUILDING_LIBRARY)
#  if defined(_WIN32)
#    define ZAV_API __declspec(dllexport)
#  else
#    define ZAV_API __attribute__((visibility("default")))
#  endif
#elif defined(ZAV_STATIC) || !defined(_WIN32)
#  define ZAV_API
#else
#  define ZAV_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Channels in a block: a full block is ZAV_CHANNEL_COUNT doubles. The one
 * count the program, the simulated library and the test double all follow. */
#define ZAV_CHANNEL_COUNT 128

/* Status returned by the library: 0 is success, anything else an error code. */
typedef uint32_t TZavStatus;

/* Delivery routine: Data points to Size bytes of little-endian IEEE-754
 * doubles, element i for channel i, NaN for a missing value. The block may be
 * read only during the call. */
typedef void (ZAV_CALL *TZavDataCallback)(const void *Data, uint32_t Size);

/* Break-detect threshold. The second argument is reserved and always NaN.
 * Callers do not look at the result. */
ZAV_API TZavStatus ZAV_CALL Zav_ConfigureBreakDetect(double Threshold, double Reserved);

/* Channel configuration: Size bytes of text at Text (followed by a zero byte
 * that Size does not count); a null Text with Size 0 for an empty text. The
 * library copies what it keeps. */
ZAV_API TZavStatus ZAV_CALL Zav_ConfigureChannels(const char *Text, uint32_t Size);

/* Starts delivering blocks to Callback; Rate is the requested rate in blocks
 * per second. */
ZAV_API TZavStatus ZAV_CALL Zav_StartAcquisition(double Rate, TZavDataCallback Callback);

/* Stops delivering. When it returns no delivery is in progress and none
 * follows. Accepted when nothing runs. */
ZAV_API TZavStatus ZAV_CALL Zav_StopAcquisition(void);

#ifdef __cplusplus
}
#endif

#endif /* ZAV_H */
