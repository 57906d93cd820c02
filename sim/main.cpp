// quarn-sim: the device simulator on a pty, a serial device or a COM port,
// printing the decoded traffic of the line.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "serve/options.h"
#include "serve/serving.h"

int main(int argc, char** argv) {
    using namespace quarn::sim;
    Options options;
    if (const auto ended = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, std::cout,
                                            std::cerr))
        return *ended;
    try {
        std::string error;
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
