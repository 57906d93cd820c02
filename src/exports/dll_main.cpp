// The library's entry point: it does nothing and reports success for every
// reason. The port object is built by the run-time start-up before it runs.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
