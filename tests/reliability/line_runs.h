// Runs shared by the pty, recording-line and Wine tests, each with its own
// way of steering the simulated device: replies with a 0x03 at every data
// position, and a device that always answers late.
#pragma once

#include <string>

#include "fault_table.h"

namespace quarn::reliability {

class DeviceControl {
public:
    virtual ~DeviceControl() = default;
    // The device's behaviour from now on, as quarn-sim options.
    virtual bool behave(const std::string& options) = 0;
    // The data of RequestROMStatus's replies from now on.
    virtual bool setRom(const std::string& data) = 0;
    // Lets `ms` pass on the caller's clock.
    virtual void idle(int ms) = 0;
};

// RequestROMStatus data of this many letters with a 0x03 at each position
// in turn, the reply paced at 9600 baud whole or handed on in chunks 16 ms
// apart as USB adapters do: each reply must be taken whole. Plain mode's
// reads wait out their time-out and never end inside such a reply: it runs
// every fifth position.
constexpr int kSweepDataLength = 100;
void runEtxSweep(DeviceControl& device, const Mode& mode);

// A device whose answers come 50 to 250 ms after the caller's timeout:
// no call may return an earlier call's reply; once the device is healthy
// again a call succeeds.
void runLateDevice(DeviceControl& device, const Mode& mode);

}  // namespace quarn::reliability
