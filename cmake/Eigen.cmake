# zav_eigen: Eigen (Debian's libeigen3-dev), header-only: its matrix products
# for the check's pair sums and its FFT module (kissfft inside) for the
# spectra. A cross build (MinGW) takes the same headers from the build
# machine, but only them: its compiler must not see the rest of /usr/include,
# so Eigen's two folders are linked into a folder of the build's own and only
# that is added.
add_library(zav_eigen INTERFACE)
find_path(ZAV_EIGEN_FOLDER Eigen/Core
  PATHS /usr/include/eigen3 /usr/local/include/eigen3 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZAV_EIGEN_FOLDER)
  message(FATAL_ERROR "Eigen/Core not found in /usr/include/eigen3: install libeigen3-dev "
                      "(scripts/setup.sh and scripts/setup-windows.sh do)")
endif()
if(NOT CMAKE_CROSSCOMPILING)
  target_include_directories(zav_eigen SYSTEM INTERFACE ${ZAV_EIGEN_FOLDER})
  return()
endif()
set(zav_eigen_include ${CMAKE_BINARY_DIR}/eigen-include)
file(MAKE_DIRECTORY ${zav_eigen_include})
foreach(folder Eigen unsupported)
  file(CREATE_LINK ${ZAV_EIGEN_FOLDER}/${folder} ${zav_eigen_include}/${folder} SYMBOLIC COPY_ON_ERROR)
endforeach()
target_include_directories(zav_eigen SYSTEM INTERFACE ${zav_eigen_include})
