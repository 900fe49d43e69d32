# Resources of the Windows files, compiled with the toolchain's windres.
#
# zav_version_resource(TARGET DESCRIPTION): TARGET's version resource: the
#   product, the file's name and description, the project's version, the
#   company. Explorer shows it in the file's properties.
# zav_program_resources(TARGET): the program's icon, drawn from the Linux
#   one's SVG at build time, and its application manifest.
set(ZAV_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/../win32/resources)
string(REPLACE "." "," zav_version_commas "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")

function(zav_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(NOT prefix)
    set(prefix "")
  endif()
  set(ZAV_VERSION_COMMAS ${zav_version_commas})
  set(ZAV_FILE_DESCRIPTION "${description}")
  set(ZAV_INTERNAL_NAME ${prefix}${name})
  if(type STREQUAL "EXECUTABLE")
    set(ZAV_FILE_TYPE VFT_APP)
    set(ZAV_FILE_NAME ${prefix}${name}.exe)
  else()
    set(ZAV_FILE_TYPE VFT_DLL)
    set(ZAV_FILE_NAME ${prefix}${name}.dll)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${ZAV_WINDOWS_RESOURCES}/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(zav_program_resources target)
  find_program(ZAV_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(ZAV_IMAGEMAGICK_CONVERT convert REQUIRED)
  set(svg ${PROJECT_SOURCE_DIR}/packaging/icons/${ZAV_APP_ID}.svg)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-icon)
  set(ZAV_ICON_FILE ${dir}/${target}.ico)
  # The sizes Windows asks for at 100% to 200% in lists, title bars, the
  # taskbar and Explorer's views.
  set(commands)
  set(pngs)
  foreach(size 16 20 24 32 40 48 64 256)
    list(APPEND commands COMMAND ${ZAV_RSVG_CONVERT} --width=${size} --height=${size} --output=${dir}/${size}.png ${svg})
    list(APPEND pngs ${dir}/${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${ZAV_ICON_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    ${commands}
    COMMAND ${ZAV_IMAGEMAGICK_CONVERT} ${pngs} ${ZAV_ICON_FILE}
    DEPENDS ${svg}
    COMMENT "Drawing the program's icon"
    VERBATIM)

  set(ZAV_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  set(ZAV_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${ZAV_WINDOWS_RESOURCES}/ZavTestbed.manifest ${ZAV_MANIFEST_FILE} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-program.rc)
  configure_file(${ZAV_WINDOWS_RESOURCES}/ZavTestbed.rc ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ZAV_ICON_FILE};${ZAV_MANIFEST_FILE}")
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE ${ZAV_WINDOWS_RESOURCES})
endfunction()
