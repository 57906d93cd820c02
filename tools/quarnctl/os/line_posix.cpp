// The built-in simulator on POSIX systems: a simulated device served on a
// pseudo-terminal by a thread of the tool, both directions of the line
// tapped for the trace.
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <mutex>
#include <thread>

#include "os/line.h"
#include "line_server.h"
#include "demo/preview.h"
#include "pty.h"
#include "trace.h"

namespace quarnctl {

namespace {

using Clock = std::chrono::steady_clock;
using quarn::sim::Direction;

// The trace of a call is taken once the line has been quiet this long: the
// host's last ACK is written just before the library returns, and reaches
// the serving thread a moment later.
constexpr auto kQuiet = std::chrono::milliseconds(40);
// Bounds the wait in takeTrace when the line never falls quiet.
constexpr auto kLongestWait = std::chrono::milliseconds(1000);

// "1 text", "0 texts", "2 texts"; an empty `plural` keeps the word as it is, as in "2 bar data".
std::string count(std::size_t n, const char* thing, const char* plural = "s") {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : plural);
}

// Two mutexes split the shared state: deviceMutex_ guards the device, which the server and the
// preview methods both use, and traceMutex_ guards the decoders, the lines and their times. No
// method here holds both by its own locking.
class PtySimulator : public SimulatedLine {
public:
    PtySimulator(int highestPort, bool trace)
        : pty_(quarn::sim::openPty()),
          trace_(trace),
          hostDecoder_(Direction::HostToDevice),
          deviceDecoder_(Direction::DeviceToHost) {
        // The range includes highestPort: 2 sets QUARN_COM0, QUARN_COM1 and QUARN_COM2, all to the
        // one pty, replacing values already there. It is done before the serving thread starts,
        // since setenv must not run beside other threads that read the environment.
        for (int port = 0; port <= highestPort; ++port) {
            const std::string variable = "QUARN_COM" + std::to_string(port);
            setenv(variable.c_str(), pty_.slavePath.c_str(), 1);
        }
        server_ = std::make_unique<quarn::sim::LineServer>(device_, deviceMutex_, pty_.master);
        // The taps go in before the thread runs, so the first bytes are traced too. Without a
        // trace none are set, and record is never called.
        if (trace_) {
            server_->onHostBytes([this](const std::uint8_t* d, std::size_t n) { record(hostDecoder_, d, n); });
            server_->onDeviceBytes([this](const std::uint8_t* d, std::size_t n) { record(deviceDecoder_, d, n); });
        }
        // Started last, in the body, when the members declared after thread_ are already built;
        // record uses them from the callbacks.
        thread_ = std::thread([this] { server_->run(); });
    }

    // The order matters: stop lets run() return, join waits for it, and only then may the server
    // and the descriptor it was given go away. Joining here also keeps the thread from touching
    // the trace members, which are destroyed before thread_.
    ~PtySimulator() override {
        server_->stop();
        thread_.join();
        server_.reset();
        quarn::sim::closePty(pty_);
    }

    std::string devicePath() const override { return pty_.slavePath; }

    // Waits for the quiet time, then hands over the lines gathered since the last call. If the
    // last bytes came 10 ms ago it waits about 30 ms more, in steps of 5; if the line has long
    // been quiet it returns at once.
    std::vector<std::string> takeTrace() override {
        if (!trace_) return {};
        const Clock::time_point begin = Clock::now();
        std::unique_lock<std::mutex> lock(traceMutex_);
        while (Clock::now() - lastActivity_ < kQuiet && Clock::now() - begin < kLongestWait) {
            // Released while sleeping, or record could not add the late bytes this loop waits for.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
        }
        std::vector<std::string> lines;
        // Leaves lines_ empty, which makes record start the next batch's clock again.
        lines.swap(lines_);
        return lines;
    }

    bool writePreview(const std::string& svgPath, std::string& note) override {
        quarn::sim::State state;
        {
            std::lock_guard<std::mutex> lock(deviceMutex_);
            // Only the copy is made under the lock; drawing and writing the file then do not hold
            // up the device's answers.
            state = device_.state();
        }
        return quarn::sim::writePreview(state, svgPath, note);
    }

    std::string previewSvg() const override {
        std::lock_guard<std::mutex> lock(deviceMutex_);
        return quarn::sim::renderPreviewSvg(device_.state());
    }

    std::string cardSummary() const override {
        std::lock_guard<std::mutex> lock(deviceMutex_);
        const quarn::sim::State& s = device_.state();
        std::size_t texts = 0;
        // Items with code 0x41 count as texts and the rest as stored images: three items, two of
        // them 0x41, give "2 texts, 1 stored image".
        for (std::uint8_t code : s.printItemCodes) texts += code == 0x41;
        return count(texts, "text") + ", " + count(s.printItems.size() - texts, "stored image") + ", " +
               count(s.externalChars.size(), "external character") + ", " + count(s.barData.size(), "bar data", "") +
               ", " + count(s.imageLines.size(), "image line") + ", " +
               count(s.expandedImages.size(), "expanded image") + "; " + count(s.trackBuffers.size(), "track buffer") +
               " set, " + count(s.trackWrites.size(), "track write") + "; card " + (s.cardInside ? "inside" : "out") +
               "; transport count " + std::to_string(s.transportCount) + ", print count " +
               std::to_string(s.printCount);
    }

private:
    // Runs as the server's callback for either direction. One lock covers both decoders' output,
    // so the lines stay in the order they were decoded.
    void record(quarn::sim::TraceDecoder& decoder, const std::uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> lock(traceMutex_);
        const Clock::time_point now = Clock::now();
        // Moves along until a line is stored, so a batch's first line reads 0.0 ms and later ones
        // count from it.
        if (lines_.empty()) batchStart_ = now;
        lastActivity_ = now;
        const double ms = std::chrono::duration<double, std::milli>(now - batchStart_).count();
        // One chunk may finish several lines, which then share a stamp, or none, in which case
        // only the activity time changes.
        for (const std::string& line : decoder.feed(data, length)) {
            char stamp[24];
            std::snprintf(stamp, sizeof stamp, "%6.1f ms  ", ms);
            lines_.push_back(stamp + line);
        }
    }

    quarn::sim::PtyPair pty_;
    quarn::sim::Device device_;
    // Mutable because the const methods lock it to read the device.
    mutable std::mutex deviceMutex_;
    std::unique_ptr<quarn::sim::LineServer> server_;
    std::thread thread_;

    bool trace_;
    std::mutex traceMutex_;
    quarn::sim::TraceDecoder hostDecoder_;
    quarn::sim::TraceDecoder deviceDecoder_;
    std::vector<std::string> lines_;
    Clock::time_point batchStart_;
    Clock::time_point lastActivity_;
};

// A device of the simulator that hears the host's half of the line: its
// own answers go nowhere, what it keeps is the card.
class HeardCard : public CardPicture {
public:
    void hostBytes(const std::vector<std::uint8_t>& bytes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        (void)device_.receive(bytes.data(), bytes.size());
    }
    std::string previewSvg() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return quarn::sim::renderPreviewSvg(device_.state());
    }

private:
    mutable std::mutex mutex_;
    quarn::sim::Device device_;
};

}  // namespace

std::unique_ptr<CardPicture> makeCardPicture() { return std::make_unique<HeardCard>(); }

bool writePngBeside(const std::string& svgPath, std::string& note) { return quarn::sim::writePng(svgPath, note); }

// An exception from the constructor becomes a null result with `error` filled in, so callers test
// the pointer.
std::unique_ptr<SimulatedLine> startSimulatedLine(int highestPort, bool trace, std::string& error) {
    try {
        return std::make_unique<PtySimulator>(highestPort, trace);
    } catch (const std::exception& e) {
        error = std::string("cannot start the built-in simulator: ") + e.what();
        return nullptr;
    }
}

}  // namespace quarnctl
