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
#endif

#include "QuarnDll.h"
#include "quarn_export_list.h"

namespace quarn::e2e {

using quarn::testing::Bytes;
using quarn::testing::bytes;

// A pointer to every listed export, of the type the header declares it with
// (calling convention included).
struct Exports {
#define QUARN_E2E_MEMBER(ordinal, name) decltype(&::name) name = nullptr;
    QUARN_EXPORT_LIST(QUARN_E2E_MEMBER)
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
