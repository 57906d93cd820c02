// The built-in simulator on POSIX systems: a simulated device served on a
// pseudo-terminal by a thread of the tool, both directions of the line
// tapped for the trace.
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "builtin_sim/line.h"
#include "serve/line_server.h"
#include "preview/preview.h"
#include "serve/pty.h"
#include "decode/line_printer.h"
#include "decode/trace_file.h"

namespace quarnctl {

namespace {

using Clock = std::chrono::steady_clock;
using quarn::sim::Direction;

// A call's trace is handed over once its last byte is in it. Where nothing
// tells which byte is last (the host gave up), once the line has been quiet
// this long: the host's last byte is written just before the library
// returns, and reaches the serving thread a moment later.
constexpr auto kQuiet = std::chrono::milliseconds(40);
constexpr auto kLongestWait = std::chrono::milliseconds(1000);

std::string count(std::size_t n, const char* thing, const char* plural = "s") {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : plural);
}

class PtySimulator : public SimulatedLine {
public:
    PtySimulator(int highestPort, bool trace)
        : pty_(quarn::sim::openPty()),
          trace_(trace),
          hostDecoder_(Direction::HostToDevice),
          deviceDecoder_(Direction::DeviceToHost) {
        for (int port = 0; port <= highestPort; ++port) {
            const std::string variable = "QUARN_COM" + std::to_string(port);
            setenv(variable.c_str(), pty_.slavePath.c_str(), 1);
        }
        server_ = std::make_unique<quarn::sim::LineServer>(device_, deviceMutex_, pty_.master);
        if (trace_) {
            server_->onHostBytes(
                [this](const std::uint8_t* d, std::size_t n) { record(Direction::HostToDevice, d, n); });
            server_->onDeviceBytes(
                [this](const std::uint8_t* d, std::size_t n) { record(Direction::DeviceToHost, d, n); });
        }
        thread_ = std::thread([this] { server_->run(); });
    }

    ~PtySimulator() override {
        server_->stop();
        thread_.join();
        server_.reset();
        quarn::sim::closePty(pty_);
    }

    std::string devicePath() const override { return pty_.slavePath; }

    std::vector<std::string> takeTrace(LastByte last) override {
        if (!trace_) return {};
        const Clock::time_point deadline = Clock::now() + kLongestWait;
        std::unique_lock<std::mutex> lock(traceMutex_);
        if (last == LastByte::Unknown) {
            while (Clock::now() - lastActivity_ < kQuiet && Clock::now() < deadline)
                traced_.wait_until(lock, std::min(lastActivity_ + kQuiet, deadline));
        } else {
            traced_.wait_until(lock, deadline, [&] { return watch_.seen(last); });
        }
        // A poll of the trace (None) leaves the counts to the call under way.
        if (last != LastByte::None) watch_.reset();
        std::vector<std::string> lines;
        lines.swap(lines_);
        return lines;
    }

    bool writePreview(const std::string& svgPath, std::string& note) override {
        quarn::sim::State state;
        {
            std::lock_guard<std::mutex> lock(deviceMutex_);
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
    void record(Direction direction, const std::uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> lock(traceMutex_);
        const Clock::time_point now = Clock::now();
        if (lines_.empty()) batchStart_ = now;
        lastActivity_ = now;
        const double ms = std::chrono::duration<double, std::milli>(now - batchStart_).count();
        const bool host = direction == Direction::HostToDevice;
        if (host)
            watch_.hostBytes(data, length);
        else
            watch_.deviceBytes(data, length);
        traced_.notify_all();
        for (const std::string& line : (host ? hostDecoder_ : deviceDecoder_).feed(data, length))
            lines_.push_back(quarn::sim::traceStamp(ms) + line);
    }

    quarn::sim::PtyPair pty_;
    quarn::sim::Device device_;
    mutable std::mutex deviceMutex_;
    std::unique_ptr<quarn::sim::LineServer> server_;
    std::thread thread_;

    bool trace_;
    std::mutex traceMutex_;
    std::condition_variable traced_;  // a piece of the line was recorded
    ExchangeWatch watch_;
    quarn::sim::LinePrinter hostDecoder_;
    quarn::sim::LinePrinter deviceDecoder_;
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

std::unique_ptr<SimulatedLine> startSimulatedLine(int highestPort, bool trace, std::string& error) {
    try {
        return std::make_unique<PtySimulator>(highestPort, trace);
    } catch (const std::exception& e) {
        error = std::string("cannot start the built-in simulator: ") + e.what();
        return nullptr;
    }
}

}  // namespace quarnctl
