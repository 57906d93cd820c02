// What the console knows of its line, to tell the user the truth of it:
// which COM port, with which settings, and whether it is open, closed, lost
// (the port failed: LINK_ERR_PORT) or open but not answering (timeouts).
// Every call's outcome moves it on; Reconnect and the port picker reopen
// the line with the settings it had. Changes come one at a time (the
// console's calls take turns on the line); view() may be asked for from any
// thread meanwhile.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "exports/exports_table.h"
#include "core/session.h"

namespace quarnctl {

enum class LineCondition { Closed, Open, Lost, NotAnswering };

struct LineSettings {
    int byteSize = kByteSize;
    int stopBits = kOneStopBit;
    int parity = kEvenParity;
    std::uint32_t baud = 0;
};

struct LineView {
    int port = 0;
    LineCondition condition = LineCondition::Closed;
    std::string settings;  // "9600 baud, 8 data bits, even parity, 1 stop bit"
    std::string reason;    // why the line is as it is, in words ("" when open and answering)
};

class ConsoleLine {
public:
    // The line as the session left it: `opened` tells whether its OpenCom
    // succeeded, `reason` why not.
    ConsoleLine(Session& session, int port, std::uint32_t baud, bool opened, std::string reason);

    // After a call of `entry` with `values` gave `outcome`; `openReason` is
    // the library's text of a failed OpenCom.
    void afterCall(const ExportEntry& entry, const std::vector<Value>& values, const Outcome& outcome,
                   const std::string& openReason);

    // Closes the line and opens `port` with the settings the line had; true
    // when it opened. Reconnect is open(port()).
    bool open(int port);
    // Closes the line for a while (the probe opens other ports); reopen()
    // puts it back as it was.
    void suspend();
    void resume();

    LineView view() const;
    std::uint32_t baud() const { return settings_.baud; }

private:
    void set(LineCondition condition, std::string reason);

    mutable std::mutex mutex_;  // over what view() reads
    Session& session_;
    int port_;
    LineSettings settings_;
    LineCondition condition_;
    std::string reason_;
    bool suspended_ = false;
};

const char* conditionName(LineCondition condition);

}  // namespace quarnctl
