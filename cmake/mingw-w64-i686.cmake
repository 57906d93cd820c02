# 32-bit Windows: mingw-w64 i686, programs under 32-bit Wine.
set(QUARN_MINGW_PROCESSOR i686)
set(QUARN_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
