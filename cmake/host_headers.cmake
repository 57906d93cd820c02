# Header-only libraries from Debian's packages, as one INTERFACE target.
# Native builds take each library as its package exports it (its CMake
# config, named PACKAGE=IMPORTED_TARGET). The Windows builds cannot: those
# targets name /usr/include, the build machine's own headers. There the
# target's folder holds links to each library's headers alone (HEADERS),
# so that the mingw builds use them without seeing the rest.
#
#   quarn_host_headers(TARGET "DEBIAN PACKAGES" CONFIGS PACKAGE=IMPORTED... HEADERS HEADER...)
function(quarn_host_headers target packages)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "CONFIGS;HEADERS")
  add_library(${target} INTERFACE)
  if(NOT WIN32)
    foreach(config ${arg_CONFIGS})
      string(REPLACE "=" ";" config ${config})
      list(GET config 0 package)
      list(GET config 1 imported)
      find_package(${package} CONFIG QUIET)
      if(NOT TARGET ${imported})
        message(FATAL_ERROR "${package}'s CMake package (${imported}) not found: it comes with ${packages} "
                            "(scripts/setup installs it)")
      endif()
      # Seen from every folder that links ${target}, not only this one.
      set_target_properties(${imported} PROPERTIES IMPORTED_GLOBAL TRUE)
      target_link_libraries(${target} INTERFACE ${imported})
    endforeach()
    return()
  endif()
  set(folder ${PROJECT_BINARY_DIR}/host-headers/${target})
  file(MAKE_DIRECTORY ${folder})
  foreach(header ${arg_HEADERS})
    string(MAKE_C_IDENTIFIER ${header} variable)
    find_path(QUARN_${variable}_DIR ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
    if(NOT QUARN_${variable}_DIR)
      message(FATAL_ERROR "${header} not found: it comes with ${packages} (scripts/setup installs it)")
    endif()
    get_filename_component(top ${header} DIRECTORY)
    file(CREATE_LINK ${QUARN_${variable}_DIR}/${top} ${folder}/${top} SYMBOLIC)
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE ${folder})
endfunction()
