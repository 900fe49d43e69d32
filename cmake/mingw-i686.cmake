# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686-posix),
# the architecture of the vendor's Zav.dll. No emulator is set: a 64-bit-only
# Wine cannot run it, so its tests are the checks of its PE tables.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZAV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
