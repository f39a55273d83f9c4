# The tool under test, whose path every suite executable is compiled with. One of:
#   ZARN_EXE_TARGET  an executable target of the including project; the suite is built after
#                    it and drives $<TARGET_FILE:...>;
#   ZARN_EXE_PATH    the absolute path of a zarn built elsewhere;
#   neither          the bundled reference zarn (zarn/).
# Sets suite_zarn_path (the path as the suite's programs see it when they run), when a
# target builds the tool suite_tool_target (what those programs depend on), and
# suite_drives_bundled_zarn. Prints the tool the suite drives.

set(ZARN_EXE_PATH "" CACHE FILEPATH "Absolute path of the zarn executable the suite drives")
set(ZARN_EXE_TARGET "" CACHE STRING
    "Executable target of the including project that the suite drives")

# A Windows build run under Wine on this machine sees its files on drive Z:, written with
# backslashes; a path that is already in Windows form stays as it is.
set(suite_under_wine FALSE)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(suite_under_wine TRUE)
endif()
function(suite_run_time_path out path)
  if(suite_under_wine AND path MATCHES "^/")
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
# `text` as it is written between the quotes of a C string literal (in a definition).
function(suite_c_string_body out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# The executable file of `target` as a program of this build finds it when it runs: for
# Wine the directory is known now and only the file name waits for the generator.
function(suite_run_time_target_file out target)
  if(NOT suite_under_wine)
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  # A multi-config generator puts each configuration's file in a directory of its own.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config AND NOT dir MATCHES "\\$<")
    string(APPEND dir "/$<CONFIG>")
  endif()
  suite_run_time_path(dir "${dir}")
  set(${out} "${dir}\\$<TARGET_FILE_NAME:${target}>" PARENT_SCOPE)
endfunction()

if(ZARN_EXE_PATH AND ZARN_EXE_TARGET)
  message(FATAL_ERROR "ZARN_EXE_PATH ('${ZARN_EXE_PATH}') and ZARN_EXE_TARGET "
                      "('${ZARN_EXE_TARGET}') are both set: give the path of a built zarn or "
                      "the target that builds it, not both")
endif()

set(suite_tool_target "")
set(suite_drives_bundled_zarn FALSE)
if(ZARN_EXE_TARGET)
  if(NOT TARGET "${ZARN_EXE_TARGET}")
    message(FATAL_ERROR "ZARN_EXE_TARGET is '${ZARN_EXE_TARGET}', which is not a target: "
                        "define the tool's executable before adding this project")
  endif()
  get_target_property(tool_type "${ZARN_EXE_TARGET}" TYPE)
  if(NOT tool_type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "ZARN_EXE_TARGET is '${ZARN_EXE_TARGET}', a ${tool_type}, "
                        "not an executable")
  endif()
  # The project's own tests drive the bundled zarn and its test double, whose targets would
  # clash with the tool project's.
  if(SUITE_BUILD_SELFTESTS)
    message(FATAL_ERROR "SUITE_BUILD_SELFTESTS needs the bundled reference zarn, which is "
                        "not built when ZARN_EXE_TARGET names the tool: turn it off")
  endif()
  # Dependencies name the real target, never an alias.
  get_target_property(aliased "${ZARN_EXE_TARGET}" ALIASED_TARGET)
  if(aliased)
    set(suite_tool_target "${aliased}")
  else()
    set(suite_tool_target "${ZARN_EXE_TARGET}")
  endif()
  suite_run_time_target_file(suite_zarn_path "${suite_tool_target}")
  set(suite_tool_shown "the executable of target ${suite_tool_target}")
elseif(ZARN_EXE_PATH)
  cmake_path(IS_ABSOLUTE ZARN_EXE_PATH zarn_path_is_absolute)
  set(zarn_path_in_windows_form FALSE)
  if(suite_under_wine AND ZARN_EXE_PATH MATCHES "^[A-Za-z]:[/\\]")
    set(zarn_path_is_absolute TRUE)
    set(zarn_path_in_windows_form TRUE)
  endif()
  if(NOT zarn_path_is_absolute)
    message(FATAL_ERROR "ZARN_EXE_PATH must be an absolute path, got '${ZARN_EXE_PATH}'")
  endif()
  # A Windows path names a file of Wine's drives, which these checks cannot see.
  if(zarn_path_in_windows_form)
  elseif(NOT EXISTS "${ZARN_EXE_PATH}")
    message(WARNING "ZARN_EXE_PATH is '${ZARN_EXE_PATH}', which does not exist (yet): every "
                    "scenario fails until a zarn is there")
  elseif(IS_DIRECTORY "${ZARN_EXE_PATH}")
    message(WARNING "ZARN_EXE_PATH is '${ZARN_EXE_PATH}', which is a directory: every "
                    "scenario fails until it names a zarn")
  elseif(CMAKE_HOST_UNIX)
    # CMake before 3.29 has no test for a file's permission to execute: test(1) has.
    execute_process(COMMAND test -x "${ZARN_EXE_PATH}" RESULT_VARIABLE not_executable)
    if(NOT not_executable EQUAL 0)
      message(WARNING "ZARN_EXE_PATH is '${ZARN_EXE_PATH}', which cannot be executed: every "
                      "scenario fails until it can")
    endif()
  endif()
  suite_run_time_path(suite_zarn_path "${ZARN_EXE_PATH}")
  set(suite_tool_shown "${suite_zarn_path}")
else()
  set(suite_drives_bundled_zarn TRUE)
  set(suite_tool_target zarn)
  set(suite_tool_shown "the bundled reference zarn")
endif()

# The bundled zarn is built for the suite to drive, and for the project's own tests, which
# drive it and its test double whatever the suite drives.
if(suite_drives_bundled_zarn OR SUITE_BUILD_SELFTESTS)
  # A tool project whose own target is named zarn but not given as ZARN_EXE_TARGET would
  # otherwise have the bundled zarn's sources and libraries added to that target.
  if(TARGET zarn)
    message(FATAL_ERROR "A target named 'zarn' already exists, and the suite would build its "
                        "bundled reference zarn under that name: set ZARN_EXE_TARGET to zarn "
                        "before adding the suite to have it drive the project's own zarn")
  endif()
  add_subdirectory(${PROJECT_SOURCE_DIR}/zarn)
endif()
if(suite_drives_bundled_zarn)
  suite_run_time_target_file(suite_zarn_path zarn)
endif()
message(STATUS "zarn acceptance suite: native_zarn drives ${suite_tool_shown}")
