cmake_minimum_required(VERSION 3.25)
# cmake -DOBJDUMP=<objdump> -DWINDRES=<windres> -DWHAT=Program|Library|ProgramResources|LibraryResources
#       -DPROGRAM=<exe> -DLIBRARY=<Zav.dll> -P CheckPeTables.cmake
#
# Program: a program (the window, or a console program) imports exactly the
#   four functions of Zav.h from Zav.dll, by their plain names, and otherwise
#   only DLLs of the system (no C++ runtime DLL).
# Library: Zav.dll exports exactly those four plain names and imports only
#   DLLs of the system.
# ProgramResources: the program carries its icon, an application manifest
#   (per-monitor resolution awareness, common controls 6, the supported
#   systems) and a version resource naming it (by its file's name).
# LibraryResources: Zav.dll carries a version resource naming it.
set(four Zav_ConfigureBreakDetect Zav_ConfigureChannels Zav_StartAcquisition Zav_StopAcquisition)
set(system_dlls advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll)

function(read_pe file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed: ${errors}")
  endif()
  # Square brackets would group CMake list elements: they become <>.
  string(REPLACE "[" "<" listing "${listing}")
  string(REPLACE "]" ">" listing "${listing}")
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# DLL names (lower case) and, per DLL, the names imported from it.
function(imports listing)
  string(REPLACE "\n" ";" lines "${listing}")
  set(dlls "")
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" current)
      list(APPEND dlls "${current}")
      set(names_${current} "")
    elseif(current AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([^ \t]+)")
      list(APPEND names_${current} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*$" OR line MATCHES "^The ")
      set(current "")
    endif()
  endforeach()
  set(dlls "${dlls}" PARENT_SCOPE)
  foreach(dll IN LISTS dlls)
    set(names_${dll} "${names_${dll}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(check_only_system dlls except file)
  foreach(dll IN LISTS dlls)
    if(NOT dll STREQUAL except AND NOT dll IN_LIST system_dlls)
      message(FATAL_ERROR "${file} needs ${dll}, which is not a DLL of the system")
    endif()
  endforeach()
endfunction()

if(WHAT STREQUAL "Program")
  read_pe(${PROGRAM} listing)
  imports("${listing}")
  if(NOT "zav.dll" IN_LIST dlls)
    message(FATAL_ERROR "${PROGRAM} does not import from Zav.dll; it imports from: ${dlls}")
  endif()
  set(found ${names_zav.dll})
  list(SORT found)
  if(NOT found STREQUAL four)
    message(FATAL_ERROR "${PROGRAM} imports from Zav.dll\n  ${found}\nexpected exactly\n  ${four}")
  endif()
  check_only_system("${dlls}" zav.dll ${PROGRAM})
  message(STATUS "${PROGRAM} imports from Zav.dll exactly: ${found}; other DLLs: ${dlls}")
elseif(WHAT STREQUAL "Library")
  read_pe(${LIBRARY} listing)
  # "<Ordinal/Name Pointer> Table" lists the exported names: "<   0> Name".
  string(REPLACE "\n" ";" lines "${listing}")
  set(found "")
  set(in_table FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^<Ordinal/Name Pointer> Table")
      set(in_table TRUE)
    elseif(in_table AND line MATCHES "^[ \t]+<[ 0-9]+>[ \t]+([^ \t]+)[ \t]*$")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(in_table)
      set(in_table FALSE)
    endif()
  endforeach()
  list(SORT found)
  if(NOT found STREQUAL four)
    message(FATAL_ERROR "${LIBRARY} exports\n  ${found}\nexpected exactly\n  ${four}")
  endif()
  imports("${listing}")
  check_only_system("${dlls}" "" ${LIBRARY})
  message(STATUS "${LIBRARY} exports exactly: ${found}; it imports from: ${dlls}")
elseif(WHAT MATCHES "^(Program|Library)Resources$")
  # windres writes the file's resources out as a resource script: the
  # resource types, and the version resource as text.
  if(WHAT STREQUAL "ProgramResources")
    set(file ${PROGRAM})
    get_filename_component(name ${PROGRAM} NAME)
    set(types RT_GROUP_ICON RT_MANIFEST)
  else()
    set(file ${LIBRARY})
    set(name Zav.dll)
    set(types "")
  endif()
  execute_process(COMMAND ${WINDRES} --input=${file} --input-format=coff --output-format=rc
                  OUTPUT_VARIABLE script ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${WINDRES} could not read the resources of ${file}: ${errors}")
  endif()
  foreach(type IN LISTS types)
    if(NOT script MATCHES "/\\* ${type} \\*/")
      message(FATAL_ERROR "${file} has no ${type} resource")
    endif()
  endforeach()
  foreach(field "OriginalFilename\", \"${name}" "ProductName\", \"ZavTestbed" "FileVersion\", \"[0-9]"
                "FileDescription\", \"[^\"]" "CompanyName\", \"[^\"]")
    if(NOT script MATCHES "VALUE \"${field}")
      message(FATAL_ERROR "${file}'s version resource has no VALUE \"${field}")
    endif()
  endforeach()
  if(WHAT STREQUAL "ProgramResources")
    # The manifest is UTF-8 text inside the file.
    file(STRINGS ${file} manifest REGEX "dpiAware|Common-Controls|supportedOS")
    foreach(setting "<dpiAwareness[^>]*>PerMonitorV2" "<dpiAware [^>]*>true/pm"
                    "name=\"Microsoft.Windows.Common-Controls\" version=\"6\\.0"
                    "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"")
      if(NOT manifest MATCHES "${setting}")
        message(FATAL_ERROR "${file}'s manifest has no ${setting}:\n${manifest}")
      endif()
    endforeach()
  endif()
  list(APPEND types "a version resource naming ${name}")
  list(JOIN types ", " carried)
  message(STATUS "${file} carries: ${carried}")
else()
  message(FATAL_ERROR "WHAT must be Program, Library, ProgramResources or LibraryResources")
endif()
