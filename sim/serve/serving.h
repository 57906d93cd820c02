// What quarn-sim serves, apart from the line it serves it on: the answering
// side (the simulated device, or a replay of a trace) and the printed trace.
// serve_posix.cpp and serve_win32.cpp put it on a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/device.h"
#include "serve/options.h"
#include "device/replay.h"
#include "decode/line_printer.h"

namespace quarn::sim {

// Prints each decoded line of both directions with the seconds since start,
// decoded with the program's --hex and track code options.
class TracePrinter {
public:
    explicit TracePrinter(const Options& options);
    void host(const std::uint8_t* data, std::size_t length);
    void device(const std::uint8_t* data, std::size_t length);
    void finish();

private:
    void print(const std::vector<std::string>& lines);
    LinePrinter host_;
    LinePrinter device_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Served {
    Device device;
    std::unique_ptr<Replay> replay;  // set with --replay: it answers in the device's place
    std::mutex mutex;
    Responder& responder() { return replay ? static_cast<Responder&>(*replay) : device; }
};

// Sets up the device from the options, and the replay with --replay;
// false with `error` when the trace cannot be read.
bool prepare(const Options& options, Served& served, std::string& error);

// Serves on the line the options name until a signal (Ctrl+C) ends it;
// returns the exit status.
int serveLine(const Options& options, Served& served);

}  // namespace quarn::sim
