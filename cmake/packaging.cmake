# The Linux kits, made with CPack from what `cmake --install` puts in place
# (scripts/kits runs it):
#   quarndll_<version>_amd64.deb            files under /usr
#   QuarnDll-<version>-linux-<arch>.tar.gz  one folder with bin/, lib/, include/, share/;
#                                           it runs from wherever it is unpacked
set(CPACK_PACKAGE_NAME QuarnDll)
set(CPACK_PACKAGE_VENDOR "The QuarnDll developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a card printer/encoder on a serial port")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME QuarnDll-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")

set(CPACK_DEBIAN_PACKAGE_NAME quarndll)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The QuarnDll developers <maintainers@users.noreply.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "QuarnDll turns each of its 37 calls into one command frame and one\n"
  "acknowledged exchange on a serial line. The package holds the library,\n"
  "its header, pkg-config file and CMake package, the command-line tool\n"
  "quarnctl and the device simulator quarn-sim.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# quarnctl issue links libcsv and Nettle.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libcsv3, libnettle8")
# CPack installs only what scripts/kits has built, not every test beside it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)

