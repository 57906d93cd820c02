// quarn-sim: the device simulator on a pty, a serial device or a COM port,
// printing the decoded traffic of the line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "QuarnDll.h"
#include "options.h"
#include "serving.h"

int main(int argc, char** argv) {
    using namespace quarn::sim;
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quarn-sim: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quarn-sim %s\n", QUARN_VERSION_STRING);
        return 0;
    }
    try {
        Served served;
        if (!prepare(options, served, error)) {
            std::fprintf(stderr, "quarn-sim: %s\n", error.c_str());
            return 1;
        }
        return serveLine(options, served);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn-sim: %s\n", e.what());
        return 1;
    }
}
