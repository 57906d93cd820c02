// A native peer for the fault tests under Wine: the simulated device on a
// pty, named by a symbolic link that Wine's COM port leads to, and steered by
// the Windows program through a control folder, since a Windows program
// cannot reach the device's behaviour in this process otherwise.
//
//   fault-peer LINK CONTROL_DIR
//
// The program writes CONTROL_DIR/request (by renaming a finished file onto
// it) holding "SEQ VERB [ARGS]"; the peer carries it out and answers in
// CONTROL_DIR/done with "SEQ ok" or "SEQ error: ...". Verbs:
//   behave [quarn-sim options]  the device's behaviour from now on (none: a
//                               well-behaved device)
//   rom HEX                     the data of RequestROMStatus's replies, as
//                               hex digits
//   frames                      answers "SEQ ok N": the good command frames
//                               the device has got
//   pull                        close the pty, as if the cable were pulled
//   plug                        a new pty, and LINK leads to it
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "serve/host_watch.h"
#include "serve/line_server.h"
#include "serve/options.h"
#include "serve/pty.h"

namespace {

using namespace quarn::sim;

volatile sig_atomic_t g_stop = 0;
extern "C" void onSignal(int) { g_stop = 1; }

// Points `link` at `target` in one step, replacing an older link.
bool pointLink(const std::string& target, const std::string& link) {
    const std::string fresh = link + ".new";
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
        std::perror(link.c_str());
        return false;
    }
    return true;
}

// One pty, served on a thread of its own while the object lives.
class Line {
public:
    Line(Device& device, std::mutex& mutex, const std::string& link) : pty_(openPty()), watch_(pty_) {
        server_ = std::make_unique<LineServer>(device, mutex, pty_.master);
        server_->alsoWatch(watch_.fd(), [this] { watch_.handle(); });
        thread_ = std::thread([this] { server_->run(); });
        pointLink(pty_.slavePath, link);
        std::printf("serving %s\n", pty_.slavePath.c_str());
        std::fflush(stdout);
    }
    ~Line() {
        server_->stop();
        thread_.join();
        server_.reset();
        closePty(pty_);
    }

private:
    PtyPair pty_;
    HostWatch watch_;
    std::unique_ptr<LineServer> server_;
    std::thread thread_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        out << text;
    }
    rename(fresh.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LINK CONTROL_DIR\n", argv[0]);
        return 2;
    }
    const std::string link = argv[1];
    const std::string control = argv[2];
    mkdir(control.c_str(), 0777);
    const std::string requestPath = control + "/request";
    const std::string donePath = control + "/done";
    unlink(requestPath.c_str());
    unlink(donePath.c_str());

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Device device;
    std::mutex mutex;
    auto line = std::make_unique<Line>(device, mutex, link);
    std::string last;
    while (!g_stop) {
        const std::string request = readFile(requestPath);
        if (request.empty() || request == last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        last = request;
        std::istringstream in(request);
        std::string seq, verb;
        in >> seq >> verb;
        std::vector<std::string> args;
        for (std::string arg; in >> arg;) args.push_back(arg);

        std::string answer = "ok";
        if (verb == "behave") {
            Options options;
            std::string error;
            if (parseOptions(args, options, error)) {
                std::lock_guard<std::mutex> lock(mutex);
                device.behaviour() = options.behaviour;
            } else {
                answer = "error: " + error;
            }
        } else if (verb == "rom" && args.size() == 1 && args[0].size() % 2 == 0) {
            std::string data;
            for (std::size_t i = 0; i < args[0].size(); i += 2)
                data += static_cast<char>(std::stoi(args[0].substr(i, 2), nullptr, 16));
            std::lock_guard<std::mutex> lock(mutex);
            device.state().romVersion = data;
        } else if (verb == "frames") {
            std::lock_guard<std::mutex> lock(mutex);
            answer = "ok " + std::to_string(device.state().counters.goodFrames);
        } else if (verb == "pull") {
            line.reset();
        } else if (verb == "plug") {
            line.reset();
            line = std::make_unique<Line>(device, mutex, link);
        } else {
            answer = "error: unknown verb " + verb;
        }
        std::printf("%s %s: %s\n", seq.c_str(), verb.c_str(), answer.c_str());
        std::fflush(stdout);
        writeFile(donePath, seq + " " + answer + "\n");
    }
    line.reset();
    unlink(link.c_str());
    return 0;
}
