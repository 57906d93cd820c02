# 64-bit Windows: mingw-w64 x86_64, programs under 64-bit Wine.
set(QUARN_MINGW_PROCESSOR x86_64)
set(QUARN_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
