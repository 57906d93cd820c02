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

# The copyright line of the version resources and packages comes from LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE QUARN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
# Who makes the release: the version resources' CompanyName, the packages'
# vendor and maintainer.
set(QUARN_VENDOR "The QuarnDll developers")
set(QUARN_MAINTAINER "${QUARN_VENDOR} <maintainers@users.noreply.example>")

# Gives a Windows program or DLL a VERSIONINFO resource (windres) with the
# project's version, DESCRIPTION with the bitness it is built for, and the
# target's file name.
function(quarn_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(QUARN_RC_FILE_TYPE VFT_DLL)
    set(QUARN_RC_FILE_NAME ${target}.dll)
  else()
    set(QUARN_RC_FILE_TYPE VFT_APP)
    set(QUARN_RC_FILE_NAME ${target}.exe)
  endif()
  set(QUARN_RC_INTERNAL_NAME ${target})
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(QUARN_RC_DESCRIPTION "${description} (${bits}-bit)")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
