# zav_json: JSON for Modern C++ (Debian's nlohmann-json3-dev), header-only,
# for reading JSON as any writer may have laid it out. A cross build (MinGW)
# takes the same headers from the build machine, but only them: its compiler
# must not see the rest of /usr/include (glibc's headers), so the nlohmann
# folder is linked into a folder of the build's own and only that is added.
add_library(zav_json INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.10 REQUIRED CONFIG)
  target_link_libraries(zav_json INTERFACE nlohmann_json::nlohmann_json)
  return()
endif()
find_path(ZAV_NLOHMANN_JSON_FOLDER nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZAV_NLOHMANN_JSON_FOLDER)
  message(FATAL_ERROR "nlohmann/json.hpp not found in /usr/include: install nlohmann-json3-dev "
                      "(scripts/setup-windows.sh does)")
endif()
set(zav_json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${zav_json_include})
file(CREATE_LINK ${ZAV_NLOHMANN_JSON_FOLDER}/nlohmann ${zav_json_include}/nlohmann SYMBOLIC COPY_ON_ERROR)
target_include_directories(zav_json SYSTEM INTERFACE ${zav_json_include})
