// Round trips through QuarnDll.dll, for the run under Wine: COM1 (overlapped
// mode) and COM3 (plain mode) must lead to the simulated device. Prints the
// median and p99 of each call as JSON. The second form makes SAMPLES
// CardFrontSide calls on COM1 against a device that answers after THINK_MS
// (or never: -1) and prints the wall and processor time of a call and, for
// an answer, how long after it the call returned. The third form measures
// the DLL's commands beside a bare Win32 client on the same port (COM1), in
// turns: blocks of the DLL's calls, then blocks of the client's exchanges of
// the same frames on a port opened plainly and on one opened overlapped, with
// medians of each and the DLL's ratio to each.
//
//   wine_roundtrip.exe PATH\QuarnDll.dll OVERLAPPED_SAMPLES PLAIN_SAMPLES
//   wine_roundtrip.exe PATH\QuarnDll.dll --wait NAME TIMEOUT_MS SAMPLES THINK_MS
//   wine_roundtrip.exe PATH\QuarnDll.dll --client SAMPLES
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
using PrintCharFn = int(__stdcall*)(int, int, int, const char*, int*, int);
using SendCommandFn = int(__stdcall*)(const unsigned char*, int, int, unsigned char*);

constexpr int kTimeout = 5000;

struct Library {
    OpenComFn openCom;
    CloseComFn closeCom;
    StatusFn cardFrontSide;
    QueryFn requestStatus;
    ExtnCharFn twoByteExtnChar;
    PrintCharFn settingPrintChar;
    SendCommandFn sendCommand;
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
    std::printf(
        "{\"name\": \"WineWait/%s\", \"samples\": %d, \"wall_ms\": %.3f, \"cpu_ms\": %.3f, "
        "\"cpu_share\": %.6f, \"latency_max_ms\": %.3f}\n",
        name, samples, wall / samples, cpu / samples, cpu / wall, thinkMs < 0 ? 0.0 : latest);
    return 0;
}

double microseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end, const LARGE_INTEGER& frequency) {
    return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A command frame: STX, code, parameters, ETX, BCC (XOR from the code on).
std::vector<unsigned char> commandFrame(unsigned char code, const std::string& params) {
    std::vector<unsigned char> frame;
    frame.reserve(params.size() + 4);
    frame.push_back(0x02);
    frame.push_back(code);
    for (const char c : params) frame.push_back(static_cast<unsigned char>(c));
    frame.push_back(0x03);
    unsigned char bcc = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) bcc ^= frame[i];
    frame.push_back(bcc);
    return frame;
}

// The floor of the port under Wine: the bytes of one exchange with blocking
// WriteFile and ReadFile and nothing else. It knows the length of the reply
// frame in advance, so it neither polls nor pauses. Opened `overlapped`, as
// the DLL opens COM1, it makes the same three transfers through an OVERLAPPED
// record, each waited for in GetOverlappedResult: the floor of that port mode.
class BareClient {
public:
    BareClient(const char* name, bool overlapped) {
        port_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        if (port_ == INVALID_HANDLE_VALUE) return;
        if (overlapped) {
            record_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (record_.hEvent == nullptr) return;
            overlapped_ = &record_;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = kTimeout;  // a read waits for all its bytes
        if (!GetCommState(port_, &dcb)) return;
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        ok_ = SetCommState(port_, &dcb) && SetCommTimeouts(port_, &timeouts) &&
              PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~BareClient() {
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
        if (record_.hEvent != nullptr) CloseHandle(record_.hEvent);
    }
    bool ok() const { return ok_; }
    // Writes `frame`, reads the answer byte and `replyFrameLength` bytes of
    // reply frame, and answers ACK.
    bool roundTrip(const std::vector<unsigned char>& frame, DWORD replyFrameLength) {
        unsigned char in[600];
        const unsigned char ack = 0x06;
        DWORD n = 0;
        if (!write(frame.data(), static_cast<DWORD>(frame.size()), n) || n != frame.size()) return false;
        if (!read(in, replyFrameLength + 1, n) || n != replyFrameLength + 1 || in[0] != ack) return false;
        return write(&ack, 1, n) && n == 1;
    }

private:
    bool finish(BOOL done, DWORD& n) {
        if (done) return true;
        return overlapped_ != nullptr && GetLastError() == ERROR_IO_PENDING &&
               GetOverlappedResult(port_, overlapped_, &n, TRUE);
    }
    bool write(const void* bytes, DWORD count, DWORD& n) {
        return finish(WriteFile(port_, bytes, count, &n, overlapped_), n);
    }
    bool read(void* into, DWORD count, DWORD& n) { return finish(ReadFile(port_, into, count, &n, overlapped_), n); }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    OVERLAPPED record_{};
    OVERLAPPED* overlapped_ = nullptr;
    bool ok_ = false;
};

// The DLL's CardFrontSide and SettingPrintChar on COM1 beside the bare
// client's exchanges of the same frames, in turns of kBlock calls each.
int clientRun(const Library& lib, int samples) {
    constexpr int kBlock = 50;
    constexpr const char* kText = "Card 0042";
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    struct Call {
        const char* name;
        std::vector<unsigned char> frame;
    } calls[] = {{"CardFrontSide", commandFrame(0x53, "")},
                 {"SettingPrintChar", commandFrame(0x41, std::string("0,100,200,") + kText)}};
    std::printf("{\"benchmarks\": [\n");
    bool first = true;
    for (int c = 0; c < 2; ++c) {
        std::vector<double> library, client, overlappedClient;
        std::string error;
        DWORD replyLength = 0;
        while (error.empty() && static_cast<int>(library.size()) < samples) {
            if (lib.openCom(1, 8, 0, 0, 9600) != 0) {
                error = "OpenCom failed";
                break;
            }
            unsigned char payload[512];
            const int n = lib.sendCommand(calls[c].frame.data(), static_cast<int>(calls[c].frame.size()), kTimeout,
                                          payload);
            if (n <= 0 || n >= 0x9000) error = "no reply to the frame";
            replyLength = static_cast<DWORD>(n) + 3;  // STX, ETX, BCC
            int status = 0;
            for (int i = 0; error.empty() && i < kBlock; ++i) {
                LARGE_INTEGER start, end;
                QueryPerformanceCounter(&start);
                const int result = c == 0 ? lib.cardFrontSide(&status, kTimeout)
                                          : lib.settingPrintChar(0, 100, 200, kText, &status, kTimeout);
                QueryPerformanceCounter(&end);
                if (result != 0) error = "result " + std::to_string(result);
                library.push_back(microseconds(start, end, frequency));
            }
            lib.closeCom(1);
            for (int overlapped = 0; error.empty() && overlapped < 2; ++overlapped) {
                BareClient bare("\\\\.\\COM1", overlapped != 0);
                if (!bare.ok()) {
                    error = "the bare client cannot open COM1";
                    break;
                }
                std::vector<double>& times = overlapped ? overlappedClient : client;
                for (int i = 0; error.empty() && i < kBlock; ++i) {
                    LARGE_INTEGER start, end;
                    QueryPerformanceCounter(&start);
                    const bool ok = bare.roundTrip(calls[c].frame, replyLength);
                    QueryPerformanceCounter(&end);
                    if (!ok) error = "the bare client's exchange failed";
                    times.push_back(microseconds(start, end, frequency));
                }
            }
        }
        std::printf("%s  {\"name\": \"WineClient/%s\", ", first ? "" : ",\n", calls[c].name);
        first = false;
        if (!error.empty()) {
            std::printf("\"error\": \"%s\"}", error.c_str());
            continue;
        }
        const double lib50 = percentile(library, 50), client50 = percentile(client, 50);
        const double overlapped50 = percentile(overlappedClient, 50);
        std::printf(
            "\"samples\": %u, \"library_median_us\": %.3f, \"client_median_us\": %.3f, \"ratio\": %.4f, "
            "\"overlapped_client_median_us\": %.3f, \"overlapped_ratio\": %.4f}",
            static_cast<unsigned>(library.size()), lib50, client50, lib50 / client50, overlapped50,
            lib50 / overlapped50);
    }
    std::printf("\n]}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool wait = argc == 7 && std::strcmp(argv[2], "--wait") == 0;
    const bool client = argc == 4 && std::strcmp(argv[2], "--client") == 0;
    if (argc != 4 && !wait) {
        std::fprintf(stderr,
                     "usage: %s DLL OVERLAPPED_SAMPLES PLAIN_SAMPLES\n"
                     "       %s DLL --wait NAME TIMEOUT_MS SAMPLES THINK_MS\n"
                     "       %s DLL --client SAMPLES\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    Library lib{find<OpenComFn>(module, "OpenCom"),
                find<CloseComFn>(module, "CloseCom"),
                find<StatusFn>(module, "CardFrontSide"),
                find<QueryFn>(module, "RequestStatus"),
                find<ExtnCharFn>(module, "SettingTwoByteExtnChar"),
                find<PrintCharFn>(module, "SettingPrintChar"),
                find<SendCommandFn>(module, "SendCommand")};
    if (!lib.openCom || !lib.closeCom || !lib.cardFrontSide || !lib.requestStatus || !lib.twoByteExtnChar ||
        !lib.settingPrintChar || !lib.sendCommand) {
        std::fprintf(stderr, "an export is missing\n");
        return 1;
    }
    if (wait) return waitRun(lib, argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (client) return clientRun(lib, std::atoi(argv[3]));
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
