# The Linux kits, made with CPack from the install components (scripts/kits
# runs it):
#   libquarndll1_<version>_amd64.deb       the shared library ("runtime")
#   libquarndll-dev_<version>_amd64.deb    header, .so link, pkg-config file,
#                                          CMake package, documents ("dev")
#   quarndll-tools_<version>_amd64.deb     quarnctl and quarn-sim ("tools")
#   QuarnDll-<version>-linux-<arch>.tar.gz all three in one folder with bin/,
#                                          lib/, include/, share/; it runs
#                                          from wherever it is unpacked
# The bindings' packages are not in them: the release carries those beside.
set(CPACK_PACKAGE_NAME QuarnDll)
set(CPACK_PACKAGE_VENDOR "${QUARN_VENDOR}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a card printer/encoder on a serial port")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME QuarnDll-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# The .tar.gz holds every component in one tree; each .deb installs to /usr.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_generators.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} [[
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  # Each package's description starts with its own synopsis.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
]])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
# dpkg-shlibdeps gives the library's dependencies; the programs', which it
# cannot give while libquarndll1 is not installed, are written out.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# quarnctl issue links toml++ and Nettle, the card queue unixODBC; libpq is
# loaded only when a queue is reached through it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libtomlplusplus3, libnettle8, libodbc2")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "libpq5")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(debian_about
  "QuarnDll turns each of its 37 calls into one command frame and one\n"
  "acknowledged exchange on a serial line.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquarndll1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "driver of a card printer/encoder on a serial port\n" ${debian_about}
  "\nThis package holds the shared library.")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig once after the packages that put libraries in place.
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_without_ldconfig_scripts.cmake)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquarndll-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION "driver of a card printer/encoder on a serial port (development files)\n"
  ${debian_about} "\nThis package holds the header, the pkg-config file, the CMake package,\n"
  "the reference of the calls and the sample programs.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quarndll-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tool and simulator of a card printer/encoder\n" ${debian_about}
  "\nThis package holds quarnctl, which calls each export on a port or on\n"
  "its built-in simulator, and quarn-sim, the device simulator.")
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION ${CPACK_DEBIAN_RUNTIME_DESCRIPTION})
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION ${CPACK_DEBIAN_DEV_DESCRIPTION})
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION ${CPACK_DEBIAN_TOOLS_DESCRIPTION})

# Each package's /usr/share/doc/<package>: the licence in Debian's copyright
# format and a changelog in Debian's format pointing at CHANGELOG.md.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${QUARN_COPYRIGHT}")
set(debian_doc ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${debian_doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "Source: ${PROJECT_HOMEPAGE_URL}\n\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n ${license_text}\n")
# The release date is the last commit's, so that a rebuild gives the same bytes.
execute_process(COMMAND git log -1 --format=%cD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_rc)
if(NOT git_rc EQUAL 0 OR release_date STREQUAL "")
  string(TIMESTAMP release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
file(WRITE ${debian_doc}/changelog
  "quarndll (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}; the changes are in\n"
  "    /usr/share/doc/QuarnDll/CHANGELOG.md (libquarndll-dev).\n\n"
  " -- ${QUARN_MAINTAINER}  ${release_date}\n")
execute_process(COMMAND gzip -9nf ${debian_doc}/changelog)
foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${debian_doc}/copyright ${debian_doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()
# CPack installs only what scripts/kits has built, not every test beside it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
