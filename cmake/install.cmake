# What `cmake --install` puts in place: the header, the library (on Windows
# the DLL, its import library and the module definitions), quarnctl,
# quarn-sim where it is built, a CMake package giving QuarnDll::QuarnDll and,
# on Linux, a pkg-config file and the programs' man pages. The install
# components are the Debian packages' split: "runtime" the shared library,
# "dev" what a program is built against (and the documents), "tools" the
# programs; the bindings' packages are "bindings" (bindings/CMakeLists.txt).
# On Linux the library, its pkg-config file and its CMake package go to
# lib/<multiarch> (lib/x86_64-linux-gnu), as Debian's policy places them in
# /usr, under any prefix: the .deb and every other install have one layout.
# A folder given on the command line is kept; the one GNUInstallDirs chose
# by itself (help text "(lib)") is not.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  get_property(libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR libdir_help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
        "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
  endif()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuarnDll)

install(TARGETS QuarnDll EXPORT QuarnDllTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/QuarnDll.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

if(WIN32)
  # QuarnDll.def gives the export names and ordinals. QuarnDll.msvc.def is
  # the file Microsoft's lib.exe makes the import library from: on 32-bit
  # Windows the same exports with their stdcall decorations, which lib.exe
  # needs to bind a __stdcall caller to the DLL's undecorated names; on
  # 64-bit Windows, which has no decorations, QuarnDll.def itself.
  install(FILES ${PROJECT_SOURCE_DIR}/src/exports/QuarnDll.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    install(FILES ${PROJECT_BINARY_DIR}/src/QuarnDll.decorated.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
      RENAME QuarnDll.msvc.def COMPONENT dev)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/src/exports/QuarnDll.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
      RENAME QuarnDll.msvc.def COMPONENT dev)
  endif()
endif()

if(TARGET quarnctl)
  install(TARGETS quarnctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET quarn-sim)
  install(TARGETS quarn-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

install(EXPORT QuarnDllTargets NAMESPACE QuarnDll:: FILE QuarnDllTargets.cmake DESTINATION ${QUARN_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuarnDllConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuarnDllConfig.cmake INSTALL_DESTINATION ${QUARN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarnDllConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuarnDllConfig.cmake ${PROJECT_BINARY_DIR}/QuarnDllConfigVersion.cmake
  DESTINATION ${QUARN_CMAKE_DIR} COMPONENT dev)

if(NOT WIN32)
  # Installed to /usr (the .deb), the file names the system's folders as
  # they are, which pkg-config leaves out of its output. Anywhere else it
  # finds its prefix from where it stands (pkg-config's ${pcfiledir}), so
  # that an install to another --prefix, or a moved tree, still points at
  # its own files: the path from the file's folder up to the prefix, both
  # taken relative to the prefix.
  set(prefix_dir .)
  cmake_path(RELATIVE_PATH prefix_dir BASE_DIRECTORY ${CMAKE_INSTALL_LIBDIR}/pkgconfig
             OUTPUT_VARIABLE pc_to_prefix)
  string(REGEX REPLACE "/\\.?$" "" pc_to_prefix "${pc_to_prefix}")
  set(QUARN_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quarndll.pc.in ${PROJECT_BINARY_DIR}/quarndll.pc @ONLY)
  set(QUARN_PC_PREFIX /usr)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quarndll.pc.in ${PROJECT_BINARY_DIR}/system/quarndll.pc @ONLY)
  # Beside the library, where pkg-config looks for the architecture's files
  # (lib/x86_64-linux-gnu/pkgconfig in /usr), which cross builds look in too.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(pc_file \"${PROJECT_BINARY_DIR}/system/quarndll.pc\")
    else()
      set(pc_file \"${PROJECT_BINARY_DIR}/quarndll.pc\")
    endif()
    file(INSTALL \"\${pc_file}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")"
    COMPONENT dev)
  include(${PROJECT_SOURCE_DIR}/cmake/man_pages.cmake)
endif()

# Installed programs find the library from wherever the prefix lies.
if(NOT WIN32)
  set(lib_dir ${CMAKE_INSTALL_LIBDIR})
  cmake_path(RELATIVE_PATH lib_dir BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR} OUTPUT_VARIABLE bin_to_lib)
  foreach(program quarnctl quarn-sim)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    endif()
  endforeach()
endif()

# The user's documents and the sample programs: share/doc/QuarnDll.
# The README for the installed package, not the developers' one of the tree.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux-README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md
  COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
