# 64-bit Windows programs built here run under Wine: CTest starts them through
# tests/win32/wine-run.sh, in a Wine prefix of the build's own.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(ZAV_WINE wine)
  if(ZAV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${PROJECT_SOURCE_DIR}/tests/win32/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
endif()
