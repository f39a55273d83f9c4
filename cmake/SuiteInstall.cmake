# `cmake --install`: native_zarn, and the bundled reference zarn when the suite drives it.
# An install never writes over the tool the installed suite drives.
include(GNUInstallDirs)

if(NOT suite_drives_bundled_zarn)
  # The suite drives the tool it was built with (an outside path or the including project's
  # target), which stays where it is: the bundled zarn, if the project's own tests built
  # it, is not installed.
  if(ZARN_EXE_PATH)
    set(installed_suite "${CMAKE_INSTALL_BINDIR}/native_zarn${CMAKE_EXECUTABLE_SUFFIX}")
    cmake_path(NORMAL_PATH ZARN_EXE_PATH OUTPUT_VARIABLE driven_tool)
    install(CODE "
      cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
      cmake_path(APPEND prefix [==[${installed_suite}]==] OUTPUT_VARIABLE installed_suite)
      if(installed_suite STREQUAL [==[${driven_tool}]==])
        message(FATAL_ERROR \"The install would write native_zarn over \${installed_suite}, \"
                            \"the zarn the suite drives: install it under another prefix\")
      endif()")
  endif()
  install(TARGETS native_zarn)
  return()
endif()

# The installed suite drives the installed zarn, not the one in this build tree: a suite
# executable of its own, compiled with the path where the install puts zarn. That path
# holds the prefix given when configuring, so an install elsewhere stops before it writes
# anything (DESTDIR stages an install of the same prefix).
#
# The bundled zarn is only the suite's helper, so it goes to this project's own directory
# under libexec, never to bin/: a prefix often holds a zarn of its own (a developer's build
# of the real tool), which an install must leave alone.
set(installed_zarn "${CMAKE_INSTALL_FULL_LIBEXECDIR}/${PROJECT_NAME}/$<TARGET_FILE_NAME:zarn>")
# Prefixes compared without a trailing separator.
cmake_path(NORMAL_PATH CMAKE_INSTALL_PREFIX OUTPUT_VARIABLE configured_prefix)
string(REGEX REPLACE "(.)/$" "\\1" configured_prefix "${configured_prefix}")
install(CODE "
  set(configured_prefix [==[${configured_prefix}]==])
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
  string(REGEX REPLACE [[(.)/$]] [[\\1]] prefix \"\${prefix}\")
  if(NOT prefix STREQUAL configured_prefix)
    message(FATAL_ERROR \"native_zarn was built to drive the zarn installed under the prefix \"
                        \"\${configured_prefix}, not under \${prefix}: configure with \"
                        \"-DCMAKE_INSTALL_PREFIX=\${prefix} to install there\")
  endif()")
install(TARGETS zarn DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME}")
suite_run_time_path(installed_zarn "${installed_zarn}")
if(WIN32)
  string(REPLACE "/" "\\" installed_zarn "${installed_zarn}")
endif()
# Built beside native_zarn under a name that says what it is for; renamed only when
# installed, as an output named native_zarn would clash with native_zarn's own.
add_native_zarn_suite(native_zarn_for_install "${installed_zarn}")
set_target_properties(native_zarn_for_install PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                         "${PROJECT_BINARY_DIR}/tests")
install(PROGRAMS $<TARGET_FILE:native_zarn_for_install> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME native_zarn${CMAKE_EXECUTABLE_SUFFIX})
