# Cross-build for Windows with mingw-w64; programs run under Wine. Included
# by the toolchain file of each processor, which sets QUARN_MINGW_PROCESSOR
# (i686, x86_64) and QUARN_WINE_ARCH (win32, win64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUARN_MINGW_PROCESSOR})
set(triple ${QUARN_MINGW_PROCESSOR}-w64-mingw32)
# The -posix compilers: the -win32 ones lack std::mutex and std::thread.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Programs carry their run-time libraries (libgcc, libstdc++, winpthread), so
# they run under Wine without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
# The Wine scripts read the prefix's architecture from the build's cache.
set(QUARN_WINE_ARCH ${QUARN_WINE_ARCH} CACHE STRING "Architecture of the build folder's Wine prefix" FORCE)
