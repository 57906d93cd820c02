// A DLL that calls the library from its own entry point, at process attach,
// while the loader lock is held: the port lock must already work there.
#include <windows.h>

#include "QuarnDll.h"

extern "C" {

__declspec(dllexport) int g_closeResult = -1;
__declspec(dllexport) int g_commandResult = -1;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_closeResult = CloseCom(0);
        int status = 0;
        g_commandResult = CardFrontSide(&status, 0);
    }
    return TRUE;
}

}  // extern "C"
