// Round trips through QuarnDll.dll, for the run under Wine: COM1 (overlapped
// mode) and COM3 (plain mode) must lead to the simulated device. Prints the
// median and p99 of each call as JSON.
//
//   wine_roundtrip.exe PATH\QuarnDll.dll OVERLAPPED_SAMPLES PLAIN_SAMPLES
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DLL OVERLAPPED_SAMPLES PLAIN_SAMPLES\n", argv[0]);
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
