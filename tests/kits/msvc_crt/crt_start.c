/* The program entry of the MSVC-style link test: what the MSVC run-time's
 * start-up does for a console program, over msvcrt.dll. */
#include <stdlib.h>

typedef struct {
    int newmode;
} StartupInfo;

int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int wildcards, StartupInfo* info);
int main(int argc, char** argv);

void mainCRTStartup(void) {
    int argc = 0;
    char** argv = 0;
    char** env = 0;
    StartupInfo info = {0};
    __getmainargs(&argc, &argv, &env, 0, &info);
    exit(main(argc, argv));
}
