// One pass through every export of the library, as steps: each calls one
// export and says what it must return, what it must write (status, reply
// data, characters) and which frames the device must have received. The
// native test runs the pass over a pty against the simulated device, the
// Windows test through QuarnDll.dll under Wine against quarn-sim; each finds
// out in its own way what the device received.
//
// The steps are grouped so that each group starts from a fresh device (the
// counters and the card's place carry over from step to step) and can run
// on its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "line_bytes.h"

#if defined(_WIN32)
#include "stdcall_check.h"
#define QUARN_E2E_STDCALL __stdcall
#else
#define QUARN_E2E_STDCALL
#endif

// Ordinal, name and parameter list of every export, written out here rather
// than taken from the header: the header's declarations are checked against
// them at compile time, and the DLL's ordinals and calling convention when
// the Windows test calls through them.
#define QUARN_E2E_EXPORTS(X)                                                                       \
    X(1, OpenCom, (int, int, int, int, unsigned int))                                              \
    X(2, CloseCom, (int))                                                                          \
    X(3, ReSet, (int*, int))                                                                       \
    X(4, Read, (int, unsigned char*, int*, int))                                                   \
    X(5, BCDToString, (const unsigned char*, int, char*))                                          \
    X(6, SendCommand, (const unsigned char*, int, int, unsigned char*))                            \
    X(7, XorCheck, (const unsigned char*, int))                                                    \
    X(8, SettingTrackBuf, (int, const unsigned char*, int, int*, int))                             \
    X(9, WriteTrack, (int, int, int*, int))                                                        \
    X(10, ClrPrtExpBuf, (int*, int))                                                               \
    X(11, ClrBuf, (int*, int))                                                                     \
    X(12, SettingPrintChar, (int, int, int, const char*, int*, int))                               \
    X(13, SettingInterImage, (int, int, int, int, int*, int))                                      \
    X(14, SettingExternalImage, (int, int, const unsigned char*, int*, int))                       \
    X(15, SettingExternalImageExpand, (int, int, int, int, const unsigned char*, int*, int))       \
    X(16, SettingTwoByteExtnChar, (int, int, const unsigned char*, int, int*, int))                \
    X(17, SettingSingleByteExtnChar, (int, int, const unsigned char*, int, int*, int))             \
    X(18, ErasePrintDischarge310, (int, int, int, int*, int))                                      \
    X(19, ErasePrintDischarge300, (int, int*, int))                                                \
    X(20, PrintDischarge, (int, int*, int))                                                        \
    X(21, EraseDischarge, (int, int*, int))                                                        \
    X(22, SettingBarData, (const unsigned char*, int, const unsigned char*, int, int*, int))       \
    X(23, DischargeCard, (int, int*, int))                                                         \
    X(24, CardFrontSide, (int*, int))                                                              \
    X(25, CardRearSide, (int*, int))                                                               \
    X(26, CancelInsertion, (int*, int))                                                            \
    X(27, CancelRemoval, (int*, int))                                                              \
    X(28, RequestStatus, (unsigned char*, int*, int))                                              \
    X(29, RequestROMStatus, (unsigned char*, int*, int))                                           \
    X(30, LEDBuzzerControl, (const char*, int*, int))                                              \
    X(31, RequestTransportCount, (unsigned char*, int*, int))                                      \
    X(32, RequestPrintCount, (unsigned char*, int*, int))                                          \
    X(33, ClrBtnEnableOrDisable, (int, int*, int))                                                 \
    X(34, Cleaning, (int*, int))                                                                   \
    X(35, CommunicationSetting, (int, int, int*, int))                                             \
    X(36, VariousSetting, (int, int, int*, int))                                                   \
    X(37, PImg, ())

namespace quarn::e2e {

using quarn::testing::Bytes;
using quarn::testing::bytes;

// A pointer to every export, of the exact type above.
struct Exports {
#define QUARN_E2E_MEMBER(ordinal, name, params) int(QUARN_E2E_STDCALL* name) params = nullptr;
    QUARN_E2E_EXPORTS(QUARN_E2E_MEMBER)
#undef QUARN_E2E_MEMBER
};

// The status byte of every reply during the pass, and what the caller must
// get for it: a signed byte widened.
constexpr std::uint8_t kStatusByte = 0x85;
constexpr int kStatus = -123;

// What a call gets and writes into.
struct Io {
    int timeout = 0;
    int status = 0;
    unsigned char data[512] = {};  // reply data, the reply payload, or characters
};

struct Step {
    const char* what;
    int (*call)(const Exports&, Io&);
    int result;
    std::vector<Bytes> frames;  // bodies (code and parameters) of the frames sent, in order
    bool writesStatus;          // status must get kStatus; otherwise stay untouched
    Bytes data;                 // must stand at the start of Io::data, with nothing written behind it
};

enum class Group { FixedFrames, QueriesAndTracks, CardLayout, Link };

const std::vector<Step>& steps(Group group);

// The 100 bytes of the image file that the card layout's PImg sends; the
// runner puts them at "d:/45.bmp" as the platform sees that path.
const Bytes& imageFile();

// Runs `steps` one after the other and checks each as it returns.
// `received` gives the bodies of every good frame the device has received
// so far; each step's frames must be what it added.
void runSteps(const Exports& exports, const std::vector<Step>& steps, int timeout,
              const std::function<std::vector<Bytes>()>& received);

// Calls an export; on Windows through the stdcall check of stdcall_check.h.
template <typename Fn, typename... Args>
int invoke(Fn fn, Args... args) {
#if defined(_WIN32)
    return test::callStdcall(fn, args...);
#else
    return fn(args...);
#endif
}

}  // namespace quarn::e2e
