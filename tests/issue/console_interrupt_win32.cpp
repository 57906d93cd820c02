// Gives a console program Ctrl-C as an operator at its console would:
//
//   console_interrupt.exe FILE LINES PROGRAM.exe [ARGS]...
//
// Starts PROGRAM on a console of its own (a fresh one, so that this works
// where none was given, as under headless Wine) with this program's own
// standard handles, waits until FILE has LINES lines, sends Ctrl-C to the
// console, and ends with PROGRAM's exit code.
#include <windows.h>

#include <fstream>
#include <string>

namespace {

// This program only passes Ctrl-C on.
BOOL WINAPI keepRunning(DWORD) { return TRUE; }

std::size_t lines(const char* path) {
    std::ifstream file(path);
    std::size_t n = 0;
    for (std::string line; std::getline(file, line);) ++n;
    return n;
}

std::string commandLine(int argc, char** argv) {
    std::string line;
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " \"" : "\"") + std::string(argv[i]) + "\"";
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (!AllocConsole()) return 3;
    SetConsoleCtrlHandler(keepRunning, TRUE);
    std::string line = commandLine(argc, argv);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) return 4;
    const unsigned long wanted = std::stoul(argv[2]);
    while (lines(argv[1]) < wanted && WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
    }
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
