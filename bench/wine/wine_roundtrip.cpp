// Round trips through QuarnDll.dll, for the run under Wine: COM1 (overlapped
// mode) and COM3 (plain mode) must lead to the simulated device. Prints the
// median and p99 of each call as JSON. The second form makes SAMPLES
// CardFrontSide calls on COM1 against a device that answers after THINK_MS
// (or never: -1) and prints the wall and processor time of a call and, for
// an answer, how long after it the call returned.
//
//   wine_roundtrip.exe PATH\QuarnDll.dll OVERLAPPED_SAMPLES PLAIN_SAMPLES
//   wine_roundtrip.exe PATH\QuarnDll.dll --wait NAME TIMEOUT_MS SAMPLES THINK_MS
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using OpenComFn = int(__stdcall*)(int, int, int, int, unsigned int);
using CloseComFn = int(__stdcall*)(int);
using StatusFn = int(__stdcall*)(int*, int);
using QueryFn = int(__stdcall*)(unsigned char*, int*, int);
using ExtnCharFn = int(__stdcall*)(int, int, const unsigned char*, int, int*, int);

constexpr int kTimeout = 5000;

struct Library {
    OpenComFn openCom;
    CloseComFn closeCom;
    StatusFn cardFrontSide;
    QueryFn requestStatus;
    ExtnCharFn twoByteExtnChar;
};

template <typename Fn>
Fn find(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.999999);
    if (rank < 1) rank = 1;
    return values[std::min(rank, values.size()) - 1];
}

double seconds(const LARGE_INTEGER& t, const LARGE_INTEGER& frequency) {
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Processor time of this thread, in ms.
double threadCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ms = [](const FILETIME& f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

int waitRun(const Library& lib, const char* name, int timeout, int samples, int thinkMs) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    if (lib.openCom(1, 8, 0, 2, 9600) != 0) {
        std::printf("{\"name\": \"WineWait/%s\", \"error\": \"OpenCom failed\"}\n", name);
        return 1;
    }
    const int expected = thinkMs < 0 ? 0x9081 : 0;  // LINK_ERR_TIMEOUT for a silent device
    double cpu = 0, wall = 0, latest = 0;
    int status = 0;
    for (int i = 0; i < samples; ++i) {
        LARGE_INTEGER start, end;
        const double cpuStart = threadCpuMs();
        QueryPerformanceCounter(&start);
        const int result = lib.cardFrontSide(&status, timeout);
        QueryPerformanceCounter(&end);
        cpu += threadCpuMs() - cpuStart;
        const double took = 1e3 * (seconds(end, frequency) - seconds(start, frequency));
        wall += took;
        if (thinkMs >= 0 && took - thinkMs > latest) latest = took - thinkMs;
        if (result != expected) {
            std::printf("{\"name\": \"WineWait/%s\", \"error\": \"result 0x%X\"}\n", name,
                        static_cast<unsigned>(result));
            return 1;
        }
    }
    lib.closeCom(1);
    std::printf("{\"name\": \"WineWait/%s\", \"samples\": %d, \"wall_ms\": %.3f, \"cpu_ms\": %.3f, "
                "\"cpu_share\": %.6f, \"latency_max_ms\": %.3f}\n",
                name, samples, wall / samples, cpu / samples, cpu / wall, thinkMs < 0 ? 0.0 : latest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool wait = argc == 7 && std::strcmp(argv[2], "--wait") == 0;
    if (argc != 4 && !wait) {
        std::fprintf(stderr, "usage: %s DLL OVERLAPPED_SAMPLES PLAIN_SAMPLES\n"
                             "       %s DLL --wait NAME TIMEOUT_MS SAMPLES THINK_MS\n", argv[0], argv[0]);
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    Library lib{find<OpenComFn>(module, "OpenCom"), find<CloseComFn>(module, "CloseCom"),
                find<StatusFn>(module, "CardFrontSide"), find<QueryFn>(module, "RequestStatus"),
                find<ExtnCharFn>(module, "SettingTwoByteExtnChar")};
    if (!lib.openCom || !lib.closeCom || !lib.cardFrontSide || !lib.requestStatus || !lib.twoByteExtnChar) {
        std::fprintf(stderr, "an export is missing\n");
        return 1;
    }
    if (wait) return waitRun(lib, argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    // The pattern the native benchmark sends: no ETX, so that no piece of
    // the frame looks like its end.
    static unsigned char pattern[1024];
    for (int i = 0; i < 1024; ++i) {
        pattern[i] = static_cast<unsigned char>(i * 7 + 1);
        if (pattern[i] == 0x03) pattern[i] = 0x04;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);

    const char* calls[] = {"CardFrontSide", "RequestStatus", "SettingTwoByteExtnChar1024"};
    struct Mode {
        const char* name;
        int port;
        int samples;
    } modes[] = {{"overlapped", 1, std::atoi(argv[2])}, {"plain", 3, std::atoi(argv[3])}};

    std::printf("{\"benchmarks\": [\n");
    bool first = true;
    for (const Mode& mode : modes) {
        const bool open = lib.openCom(mode.port, 8, 0, 2, 9600) == 0;
        for (int c = 0; c < 3; ++c) {
            std::vector<double> samples;
            std::string error = open ? "" : "OpenCom failed";
            int status = 0;
            unsigned char reply[512];
            for (int i = 0; open && i <= mode.samples; ++i) {
                LARGE_INTEGER start, end;
                QueryPerformanceCounter(&start);
                int result = 0;
                if (c == 0) result = lib.cardFrontSide(&status, kTimeout);
                if (c == 1) result = lib.requestStatus(reply, &status, kTimeout);
                if (c == 2) result = lib.twoByteExtnChar(1, 12, pattern, 1024, &status, kTimeout);
                QueryPerformanceCounter(&end);
                if (result < 0 || result >= 0x9000) {
                    char text[64];
                    std::snprintf(text, sizeof text, "result 0x%X", static_cast<unsigned>(result));
                    error = text;
                    break;
                }
                // The first call warms up and is not counted.
                if (i > 0)
                    samples.push_back(1e6 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                      static_cast<double>(frequency.QuadPart));
            }
            std::printf("%s  {\"name\": \"Wine/%s/%s\", ", first ? "" : ",\n", mode.name, calls[c]);
            first = false;
            if (!error.empty())
                std::printf("\"error\": \"%s\"}", error.c_str());
            else
                std::printf("\"samples\": %u, \"median_us\": %.3f, \"p99_us\": %.3f}",
                            static_cast<unsigned>(samples.size()), percentile(samples, 50), percentile(samples, 99));
        }
        if (open) lib.closeCom(mode.port);
    }
    std::printf("\n]}\n");
    return 0;
}
