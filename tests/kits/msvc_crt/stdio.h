/* The few C run-time declarations the C sample uses, as the MSVC run-time
 * declares them; the MSVC-style link test has no Windows SDK. */
#pragma once
int __cdecl printf(const char* format, ...);
