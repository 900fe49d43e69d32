# cmake -DNM=<nm> -DLIBRARY=<libZav.so> -P CheckExports.cmake
# Fails unless the dynamic symbols the library defines are exactly the four
# functions of Zav.h.
execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found)

set(expected Zav_ConfigureBreakDetect Zav_ConfigureChannels Zav_StartAcquisition Zav_StopAcquisition)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "libZav exports\n  ${found}\nexpected exactly\n  ${expected}")
endif()
message(STATUS "libZav exports exactly: ${found}")
