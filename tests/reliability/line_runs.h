// Runs shared by the pty, recording-line and Wine tests, each on its own
// FaultLine: replies with a 0x03 at every data position, and a device that
// always answers late. Each opens the mode's port on the line and closes it
// at the end.
#pragma once

#include <string>

#include "fault_table.h"

namespace quarn::reliability {

// RequestROMStatus data of this many letters with a 0x03 at each position
// in turn, the reply paced at 9600 baud whole or handed on in chunks 16 ms
// apart as USB adapters do: each reply must be taken whole. Plain mode's
// reads wait out their time-out and never end inside such a reply: it runs
// every fifth position.
constexpr int kSweepDataLength = 100;
void runEtxSweep(FaultLine& device, const Mode& mode);

// A device whose answers come 50 to 250 ms after the caller's timeout:
// no call may return an earlier call's reply; once the device is healthy
// again a call succeeds.
void runLateDevice(FaultLine& device, const Mode& mode);

// One call to a silent device, then a healthy device and calls with a
// 1000 ms timeout, which covers the recovery's quiet and one exchange of
// either mode: every one of them succeeds with its own data.
void runRecoveryAfterOneUnanswered(FaultLine& device, const Mode& mode);

// Three rounds of one answer 300 ms later than the caller's timeout (by the
// device's clock, from the frame), each for timeouts of 500 and 1000 ms:
// at most one more call fails before the calls succeed again, and no call
// takes the late answer.
void runLateOnce(FaultLine& device, const Mode& mode);

// A line that says more than the device: it echoes every byte the host
// writes, or carries noise a few ms ahead of each answer byte (a lone STX,
// FF STX, STX 41, a stale frame with a wrong check). Then a device that
// pauses its query replies for 300 ms behind a false end and a byte more.
// Every command under test is called in turn with new data each time: each
// call returns its own data, and the device gets each frame once.
void runLineThatSaysMore(FaultLine& device, const Mode& mode);

// A CardFrontSide call on the open port with the plug pulled `pullAtMs`
// into it from another thread: the call gives a link error within the
// timeout and its slack.
Call callWhilePulling(FaultLine& line, const Mode& mode, int pullAtMs);

// The count of a long run: QUARN_LONG_RUN_COUNT if set, else `full`.
int longRunCount(int full);
// `exchanges` calls on the open port, a command (CardFrontSide) and a query
// (RequestROMStatus) in turn, each of which must succeed.
void exchangeInTurn(int exchanges);

}  // namespace quarn::reliability
