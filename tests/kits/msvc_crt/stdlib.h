/* See stdio.h. */
#pragma once
int __cdecl atoi(const char* text);
void __cdecl exit(int status);
