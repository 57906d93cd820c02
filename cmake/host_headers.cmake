# Header-only libraries from Debian's packages under /usr/include, for the
# native and the Windows builds alike. Each target's folder holds links to
# the library's own headers only, so that a Windows build uses them without
# seeing the build machine's other headers.
#
#   quarn_host_headers(TARGET "PACKAGES" HEADER...)
function(quarn_host_headers target packages)
  set(folder ${PROJECT_BINARY_DIR}/host-headers/${target})
  file(MAKE_DIRECTORY ${folder})
  foreach(header ${ARGN})
    string(MAKE_C_IDENTIFIER ${header} variable)
    find_path(QUARN_${variable}_DIR ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
    if(NOT QUARN_${variable}_DIR)
      message(FATAL_ERROR "${header} not found: it comes with ${packages} (scripts/setup installs it)")
    endif()
    get_filename_component(top ${header} DIRECTORY)
    file(CREATE_LINK ${QUARN_${variable}_DIR}/${top} ${folder}/${top} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${folder})
endfunction()
