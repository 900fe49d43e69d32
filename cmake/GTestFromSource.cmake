# GoogleTest built for the target from the sources of Debian's googletest
# package, for cross builds where the build machine's libgtest cannot be used.
set(ZAV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for a cross target")
if(NOT EXISTS ${ZAV_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZAV_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZAV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
