# The Debian package of the Linux program: `cpack -G DEB` in a build folder,
# or `cmake --workflow --preset package` from the source folder.
set(ZAV_PACKAGE_MAINTAINER "ZavTestbed maintainers <maintainers@zavtestbed.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zavtestbed)
set(CPACK_PACKAGE_VENDOR "ZavTestbed")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Lines of the long description as Debian wants them: short, an empty
# paragraph line is a lone full stop (CPack indents each line).
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "test bench for a multi-channel acquisition library"
  "One window for one operator: type a break-detect threshold, tick Run,"
  "and the bench configures the acquisition library, starts it and shows"
  "for each of its 128 channels the latest value and two running averages,"
  "redrawn after every delivered block. Status codes the library returns"
  "are listed under the grid."
  "."
  "The package includes a simulated acquisition library (libZav.so) with"
  "steady test signals, so the bench runs without hardware. Another"
  "libZav.so with the same interface is put in front of it with"
  "LD_LIBRARY_PATH.")
set(CPACK_PACKAGE_CONTACT "${ZAV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies are those of the libraries the program and the simulated
# library really link, as dpkg-shlibdeps finds them; libZav.so itself is
# inside the package, in the program's private folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# CPack gives any package with a library under /usr/lib maintainer scripts
# that run ldconfig, also for a private folder ldconfig never reads; the
# package needs no maintainer scripts, so they are taken out of it.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/WithoutLdconfig.cmake)

include(CPack)
