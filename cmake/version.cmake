# The version is set once, in project(). The public header spells it out for
# programs that compile against it; this check keeps the two the same.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/QuarnDll.h version_lines REGEX "^#define QUARN_VERSION_")
set(header_version "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "QUARN_VERSION_${part} ([0-9]+)" _ "${version_lines}")
  list(APPEND header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN header_version "." header_version)
string(REGEX MATCH "QUARN_VERSION_STRING \"([^\"]*)\"" _ "${version_lines}")
set(header_string "${CMAKE_MATCH_1}")
if(NOT header_version STREQUAL PROJECT_VERSION OR NOT header_string STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/QuarnDll.h gives version ${header_version} (\"${header_string}\"); "
                      "project() gives ${PROJECT_VERSION}: set the QUARN_VERSION_* macros to match")
endif()
