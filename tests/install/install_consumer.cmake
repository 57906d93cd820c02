# Installs the build into a fresh prefix, checks what is there, and builds
# and runs the consumer program against it: through the CMake package, and
# on Linux through pkg-config, on Windows also through an import library
# made from QuarnDll.msvc.def the way Microsoft's lib.exe makes one. On
# Linux also: the shared library's SONAME, version links and exported
# symbols (exactly the module definition's), and the installed quarnctl
# running its demonstration with no library path set.
#
#   cmake -DBUILD=... -DWORK=... -DSOURCE=consumer -DWINDOWS=0|1 -DVERSION=x.y.z [-DLIBDIR=lib/<multiarch>]
#         [-DTOOLCHAIN=... -DEMULATOR=... -DDLLTOOL=...] [-DNM=... -DOBJDUMP=... -DDEF=QuarnDll.def]
#         [-DCC=...] [-DSANITIZE=ON] -P install_consumer.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK}/prefix)
# Where the library, its pkg-config file and CMake package lie: on Linux
# lib/<multiarch>, on Windows lib.
if(NOT LIBDIR)
  set(LIBDIR lib)
endif()
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

if(WINDOWS)
  set(expected include/QuarnDll.h bin/QuarnDll.dll lib/libQuarnDll.dll.a lib/QuarnDll.def lib/QuarnDll.msvc.def
      bin/quarnctl.exe lib/cmake/QuarnDll/QuarnDllConfig.cmake lib/cmake/QuarnDll/QuarnDllConfigVersion.cmake)
else()
  string(REGEX MATCH "^[0-9]+" major "${VERSION}")
  set(expected include/QuarnDll.h ${LIBDIR}/libQuarnDll.so ${LIBDIR}/libQuarnDll.so.${major}
      ${LIBDIR}/libQuarnDll.so.${VERSION} bin/quarnctl bin/quarn-sim ${LIBDIR}/pkgconfig/quarndll.pc
      ${LIBDIR}/cmake/QuarnDll/QuarnDllConfig.cmake ${LIBDIR}/cmake/QuarnDll/QuarnDllConfigVersion.cmake)
endif()
foreach(file ${expected})
  if(NOT EXISTS ${prefix}/${file})
    file(GLOB_RECURSE present RELATIVE ${prefix} ${prefix}/*)
    message(FATAL_ERROR "not installed: ${file}\ninstalled: ${present}")
  endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer -G Ninja -DQuarnDll_DIR=${prefix}/${LIBDIR}/cmake/QuarnDll)
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
# A library built with the sanitizers needs their run-time in the program.
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined)
  list(APPEND configure -DCMAKE_C_FLAGS=${sanitize_flags} -DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)

if(WINDOWS)
  # Windows finds the DLL beside the program; the Wine prefix is the main
  # build's.
  file(COPY ${prefix}/bin/QuarnDll.dll DESTINATION ${WORK}/consumer)
  set(launch ${CMAKE_COMMAND} -E env QUARN_WINE_BUILD_DIR=${BUILD} ${EMULATOR})
  run(${launch} ${WORK}/consumer/consumer.exe)
  message(STATUS "CMake package: ${run_output}")

  # lib /def:QuarnDll.msvc.def: decorated symbols that import the
  # undecorated names, which is what dlltool --kill-at makes too.
  file(MAKE_DIRECTORY ${WORK}/msvc)
  run(${DLLTOOL} --kill-at --input-def ${prefix}/lib/QuarnDll.msvc.def --dllname QuarnDll.dll
      --output-lib ${WORK}/msvc/QuarnDll.lib)
  run(${CC} -o ${WORK}/msvc/consumer.exe ${SOURCE}/main.c -I${prefix}/include ${WORK}/msvc/QuarnDll.lib -static)
  file(COPY ${prefix}/bin/QuarnDll.dll DESTINATION ${WORK}/msvc)
  run(${launch} ${WORK}/msvc/consumer.exe)
  message(STATUS "import library from QuarnDll.msvc.def: ${run_output}")
else()
  # libQuarnDll.so -> libQuarnDll.so.1 -> libQuarnDll.so.1.1.0, named libQuarnDll.so.1 inside.
  file(READ_SYMLINK ${prefix}/${LIBDIR}/libQuarnDll.so link)
  file(READ_SYMLINK ${prefix}/${LIBDIR}/libQuarnDll.so.${major} link_major)
  if(NOT link STREQUAL "libQuarnDll.so.${major}" OR NOT link_major STREQUAL "libQuarnDll.so.${VERSION}")
    message(FATAL_ERROR "version links: libQuarnDll.so -> ${link}, libQuarnDll.so.${major} -> ${link_major}")
  endif()
  run(${OBJDUMP} -p ${prefix}/${LIBDIR}/libQuarnDll.so.${VERSION})
  if(NOT run_output MATCHES "SONAME +libQuarnDll[.]so[.]${major}\n")
    message(FATAL_ERROR "no SONAME libQuarnDll.so.${major}:\n${run_output}")
  endif()
  run(${NM} -D --defined-only --format=just-symbols ${prefix}/${LIBDIR}/libQuarnDll.so.${VERSION})
  string(REGEX MATCHALL "[^\n]+" exported "${run_output}")
  file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[A-Za-z0-9_]+[ \t]+@")
  set(defined "")
  foreach(line ${def_lines})
    string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+).*" "\\1" name "${line}")
    list(APPEND defined ${name})
  endforeach()
  list(SORT exported)
  list(SORT defined)
  if(NOT exported STREQUAL defined)
    set(extra ${exported})
    list(REMOVE_ITEM extra ${defined})
    set(missing ${defined})
    list(REMOVE_ITEM missing ${exported})
    message(FATAL_ERROR "nm -D --defined-only: not exports: ${extra}; exports missing: ${missing}")
  endif()
  list(LENGTH exported count)
  message(STATUS "libQuarnDll.so.${major}: ${count} symbols, the module definition's exports")

  # The installed tool finds the library through its own run path
  # ($ORIGIN/../${LIBDIR}), with no library path to help it.
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/quarnctl demo)
  if(NOT run_output MATCHES "summary: 17 of 17 steps")
    message(FATAL_ERROR "installed quarnctl demo:\n${run_output}")
  endif()
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/quarnctl --version)
  # The library it names is the installed one.
  string(FIND "${run_output}" "quarnctl ${VERSION}\nlibrary ${VERSION} (${prefix}/lib" tool_and_library)
  if(NOT tool_and_library EQUAL 0 OR NOT run_output MATCHES "/libQuarnDll\\.so\\.${VERSION}\\)\n$")
    message(FATAL_ERROR "installed quarnctl --version: ${run_output}")
  endif()
  message(STATUS "installed quarnctl: demo and --version run from ${prefix}")

  run(${WORK}/consumer/consumer)
  message(STATUS "CMake package: ${run_output}")

  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config --modversion quarndll)
  if(NOT run_output STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config --modversion quarndll: ${run_output}")
  endif()
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config --cflags --libs quarndll)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${WORK}/pkgconfig)
  run(${CC} -o ${WORK}/pkgconfig/consumer ${SOURCE}/main.c ${flags} ${sanitize_flags})
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK}/pkgconfig/consumer)
  message(STATUS "pkg-config: ${run_output}")
endif()
