/*
 * Keeps the console's picture of its line: port, settings, condition and the reason for it.
 * Outcomes of calls move it through afterCall(); open() and resume() reopen the port themselves,
 * and open() tells the session which port it now has. Changes read the state without mutex_ and
 * lock only to write, so they must come one at a time, while view() copies under the mutex.
 */
#include "console/console_line.h"

#include "QuarnDll.h"
#include "core/open_reason.h"

namespace quarnctl {

namespace {

const char* parityName(int parity) {
    switch (parity) {
        case 0: return "no parity";
        case 1: return "odd parity";
        case 2: return "even parity";
        case 3: return "mark parity";
        case 4: return "space parity";
        default: return "parity ?";
    }
}

}  // namespace

const char* conditionName(LineCondition condition) {
    switch (condition) {
        case LineCondition::Closed: return "closed";
        case LineCondition::Open: return "open";
        case LineCondition::Lost: return "lost";
        case LineCondition::NotAnswering: return "not answering";
    }
    return "";
}

ConsoleLine::ConsoleLine(Session& session, int port, std::uint32_t baud, bool opened, std::string reason)
    : session_(session),
      port_(port),
      condition_(opened ? LineCondition::Open : LineCondition::Closed),
      reason_(std::move(reason)) {
    settings_.baud = baud;
}

LineView ConsoleLine::view() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return LineView{port_, condition_,
                    std::to_string(settings_.baud) + " baud, " + std::to_string(settings_.byteSize) + " data bits, " +
                        parityName(settings_.parity) + ", " +
                        (settings_.stopBits == 2   ? "2 stop bits"
                         : settings_.stopBits == 1 ? "1.5 stop bits"
                                                   : "1 stop bit"),
                    reason_};
}

// Takes mutex_ itself, so a caller must not hold it: the mutex is not recursive.
void ConsoleLine::set(LineCondition condition, std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    condition_ = condition;
    reason_ = std::move(reason);
}

void ConsoleLine::afterCall(const ExportEntry& entry, const std::vector<Value>& values, const Outcome& outcome,
                            const std::string& openReason) {
    if (entry.shape == Shape::Open) {
        if (outcome.result == 0) {
            // Port, settings and condition change under one lock, so view() cannot pair the new
            // port with the old settings.
            std::lock_guard<std::mutex> lock(mutex_);
            port_ = values[0].number;
            settings_ = {values[1].number, values[2].number, values[3].number, values[4].unsignedNumber};
            condition_ = LineCondition::Open;
            reason_.clear();
        } else if (condition_ == LineCondition::Closed || values[0].number == port_) {
            // A second OpenCom of another port leaves the open line as it is.
            set(LineCondition::Closed, openReason.empty() ? "OpenCom returned -1" : openReason);
        }
        return;
    }
    if (entry.shape == Shape::Close) {
        // A close that failed, or that named another port, leaves this line's state as it is.
        if (outcome.result == 0 && values[0].number == port_) {
            set(LineCondition::Closed, "closed by CloseCom");
            session_.adoptOpenPort(-1);
        }
        return;
    }
    if (entry.port == PortUse::None || condition_ == LineCondition::Closed) return;
    // Any result but these two, other errors included, sets Open and clears the reason, so a Lost
    // or NotAnswering line shows as open again after such a call.
    if (outcome.result == QUARN_LINK_ERR_PORT)
        set(LineCondition::Lost, std::string(entry.name) +
                                     " found the port unusable (LINK_ERR_PORT): the device or its adapter went "
                                     "away; plug it back in and press Reconnect");
    else if (outcome.result == QUARN_LINK_ERR_TIMEOUT)
        set(LineCondition::NotAnswering, std::string(entry.name) +
                                             " had no answer within the timeout: is the device on, and at " +
                                             std::to_string(settings_.baud) + " baud?");
    else
        set(LineCondition::Open, "");
}

bool ConsoleLine::open(int port) {
    // port_ must still name the old port here. The result is ignored, so a failed close does not
    // stop the opening.
    CloseCom(port_);
    session_.adoptOpenPort(-1);
    {
        // The new port is kept even if OpenCom fails below, so a later open(port_) tries that one
        // again.
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = port;
    }
    DebugCapture capture;
    const int opened = OpenCom(port_, settings_.byteSize, settings_.stopBits, settings_.parity, settings_.baud);
    const std::string why = capture.text();
    if (opened != 0) {
        set(LineCondition::Closed, why.empty() ? "OpenCom returned -1" : why);
        return false;
    }
    session_.adoptOpenPort(port_);
    set(LineCondition::Open, "");
    return true;
}

void ConsoleLine::suspend() {
    suspended_ = condition_ != LineCondition::Closed;
    if (suspended_) CloseCom(port_);
}

void ConsoleLine::resume() {
    if (!suspended_) return;
    suspended_ = false;
    // open() overwrites both, so they are saved first: a NotAnswering line is NotAnswering again
    // once reopened. If the opening fails, open()'s Closed and its reason stand.
    const LineCondition before = condition_;
    const std::string reason = reason_;
    if (open(port_)) set(before, reason);
}

}  // namespace quarnctl
