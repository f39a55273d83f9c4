# Configures the fixture with the suite installed, runs `cmake --install` in a way that must
# stop, and checks both the message and what the install left behind. CASE is one of:
#   elsewhere_than_configured  the bundled zarn's suite installed under another prefix than
#                              the one it was configured with: nothing is written there,
#                              while the configured prefix (written another way, and
#                              staged with DESTDIR) passes the check;
#   over_the_driven_tool       ZARN_EXE_PATH names the file the install would write
#                              native_zarn to: that file is left as it was;
#   beside_a_users_zarn        a prefix whose bin/zarn is the user's own: the install puts
#                              the bundled zarn in the suite's libexec directory, leaves
#                              every other zarn as it was, and the installed suite passes
#                              against the installed zarn.
# Input variables: CASE, GENERATOR, CXX_COMPILER, SUITE_SOURCE_DIR, FIXTURE_DIR, WORK_DIR,
# SCENARIO_COUNT (the lines of the names table, selftest/scenario_names.hpp).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
set(configured "${WORK_DIR}/configured")

function(configure_fixture)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --fresh -G "${GENERATOR}" -S "${FIXTURE_DIR}" -B "${build}"
            "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DSUITE_SOURCE_DIR=${SUITE_SOURCE_DIR}"
            -DFIXTURE_TOOL=none -DSUITE_INSTALL=ON "-DCMAKE_INSTALL_PREFIX=${configured}" ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The fixture did not configure:\n${output}")
  endif()
endfunction()

# Runs `command`, stopping the test with its output when it fails.
function(run_or_stop what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE output
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Runs the install with `arguments` and gives its status and whole output.
function(install_fixture status_out output_out)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" ${ARGN}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  set(${status_out} "${status}" PARENT_SCOPE)
  set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

# The message may come in pieces, joined.
function(expect_stop status output)
  string(JOIN "" message ${ARGN})
  if(status EQUAL 0)
    message(FATAL_ERROR "The install did not stop:\n${output}")
  endif()
  string(FIND "${output}" "${message}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "The install did not say '${message}':\n${output}")
  endif()
endfunction()

if(CASE STREQUAL "elsewhere_than_configured")
  configure_fixture()
  set(elsewhere "${WORK_DIR}/elsewhere")
  install_fixture(status output --prefix "${elsewhere}")
  expect_stop("${status}" "${output}"
              "native_zarn was built to drive the zarn installed under the prefix ${configured}, "
              "not under ${elsewhere}: configure with -DCMAKE_INSTALL_PREFIX=${elsewhere}")
  if(EXISTS "${elsewhere}")
    message(FATAL_ERROR "The stopped install left ${elsewhere} behind")
  endif()
  # The configured prefix passes the check (and then misses the files nothing built).
  set(ENV{DESTDIR} "${WORK_DIR}/staged")
  install_fixture(status output --prefix "${configured}/sub/..")
  if(output MATCHES "was built to drive")
    message(FATAL_ERROR "The configured prefix was refused:\n${output}")
  endif()
elseif(CASE STREQUAL "over_the_driven_tool")
  set(tool "${configured}/bin/native_zarn")
  file(WRITE "${tool}" "the tool under test\n")
  configure_fixture("-DZARN_EXE_PATH=${tool}")
  install_fixture(status output)
  expect_stop("${status}" "${output}" "The install would write native_zarn over ${tool}, "
              "the zarn the suite drives")
  file(READ "${tool}" content)
  if(NOT content STREQUAL "the tool under test\n")
    message(FATAL_ERROR "The install changed ${tool}")
  endif()
elseif(CASE STREQUAL "beside_a_users_zarn")
  set(users_zarn "${configured}/bin/zarn")
  set(users_content "the user's own zarn\n")
  file(WRITE "${users_zarn}" "${users_content}")
  configure_fixture()
  run_or_stop("The build" "${CMAKE_COMMAND}" --build "${build}")
  run_or_stop("The install" "${CMAKE_COMMAND}" --install "${build}")
  file(READ "${users_zarn}" content)
  if(NOT content STREQUAL users_content)
    message(FATAL_ERROR "The install changed ${users_zarn}")
  endif()
  # Every zarn under the prefix: the user's, and the bundled one in the suite's own place.
  file(GLOB_RECURSE zarns LIST_DIRECTORIES true RELATIVE "${configured}" "${configured}/*")
  list(FILTER zarns INCLUDE REGEX "(^|/)zarn(\\.exe)?$")
  set(expected "bin/zarn;libexec/zarn_acceptance/zarn")
  if(NOT zarns STREQUAL expected)
    message(FATAL_ERROR "The install left the files named zarn [${zarns}], not [${expected}]")
  endif()
  # The installed suite drives the installed zarn: every scenario passes.
  run_or_stop("The installed suite" "${configured}/bin/native_zarn")
  if(NOT output MATCHES "test result: ok\\. ${SCENARIO_COUNT} passed; 0 failed")
    message(FATAL_ERROR
            "The installed suite did not pass all ${SCENARIO_COUNT} scenarios:\n${output}")
  endif()
else()
  message(FATAL_ERROR "Unknown CASE '${CASE}'")
endif()
