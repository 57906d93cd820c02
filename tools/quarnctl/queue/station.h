// A station: one printer issuing the cards of a run in the queue. It claims
// the lowest waiting card, makes the card's calls, and records each step in
// the queue before the next command goes out; the print command goes out
// only once the card's "sent" is committed.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "core/options.h"

namespace quarnctl::queue {

struct StationSettings {
    std::string url;
    std::string run;
    double leaseSeconds = 30;
    std::string journal;  // the station's own journal ("": quarnctl-station-COMn.journal here)
    const std::atomic<bool>* stopRequested = nullptr;  // set (by Ctrl-C): stop after the current card
};

// Issues cards until none is left to issue; returns the exit status.
int runStation(const Options& options, const StationSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace quarnctl::queue
