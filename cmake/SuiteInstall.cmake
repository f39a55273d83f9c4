# `cmake --install`: native_zarn, and the bundled reference zarn when this build made it.
include(GNUInstallDirs)

if(NOT TARGET zarn OR ZARN_EXE_TARGET)
  # The suite drives the tool it was built with, an outside path or the including
  # project's target.
  install(TARGETS native_zarn)
  return()
endif()
install(TARGETS zarn)
if(ZARN_EXE_PATH)
  install(TARGETS native_zarn)
  return()
endif()

# The installed suite drives the installed zarn, not the one in this build tree: a suite
# executable of its own, compiled with the path where the install puts zarn.
set(installed_zarn "${CMAKE_INSTALL_FULL_BINDIR}/$<TARGET_FILE_NAME:zarn>")
suite_run_time_path(installed_zarn "${installed_zarn}")
if(WIN32)
  string(REPLACE "/" "\\" installed_zarn "${installed_zarn}")
endif()
add_native_zarn_suite(native_zarn_installed "${installed_zarn}")
# Renamed only when installed: an output named native_zarn in this build would take the
# name the build tool knows native_zarn by.
install(PROGRAMS $<TARGET_FILE:native_zarn_installed> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME native_zarn${CMAKE_EXECUTABLE_SUFFIX})
# The path was fixed with the prefix known at configure time.
install(CODE "
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL [==[${CMAKE_INSTALL_PREFIX}]==])
    message(WARNING \"The installed native_zarn drives ${installed_zarn}: \"
                    \"configure with -DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} to install \"
                    \"it elsewhere\")
  endif()")
