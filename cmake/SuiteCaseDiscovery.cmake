# Registers the cases of a suite executable as CTest tests: one test per case, run alone
# with `--exact NAME`.
#
#   suite_discover_cases(TARGET <target> [TEST_PREFIX <prefix>] [DISCOVERY_TIMEOUT <seconds>])
#
# The cases are found after every build of the target by running it with `--list -q`
# (lines "NAME: test"), so the tests always match the case table that was built. When the
# target has a cross-compiling emulator (CMAKE_CROSSCOMPILING_EMULATOR, e.g. Wine), both
# the listing and every test run through it.
function(suite_discover_cases)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;TEST_PREFIX;DISCOVERY_TIMEOUT" "")
  if(NOT arg_TARGET)
    message(FATAL_ERROR "suite_discover_cases: TARGET is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "suite_discover_cases: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()

  get_property(emulator TARGET ${arg_TARGET} PROPERTY CROSSCOMPILING_EMULATOR)
  set(cases_file "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_cases.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_cases_include.cmake")

  add_custom_command(
    TARGET ${arg_TARGET} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            -D "SUITE_EXECUTABLE=$<TARGET_FILE:${arg_TARGET}>"
            -D "SUITE_EMULATOR=${emulator}"
            -D "SUITE_TEST_PREFIX=${arg_TEST_PREFIX}"
            -D "SUITE_DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
            -D "SUITE_CASES_FILE=${cases_file}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SuiteCaseDiscoveryRun.cmake"
    COMMENT "Listing the cases of ${arg_TARGET} for CTest"
    VERBATIM)

  # CTest reads this file; until the target has been built there is nothing to include,
  # and a test that cannot start says so.
  file(WRITE "${include_file}"
       "if(EXISTS [==[${cases_file}]==])\n"
       "  include([==[${cases_file}]==])\n"
       "else()\n"
       "  add_test([==[${arg_TEST_PREFIX}${arg_TARGET}_NOT_BUILT]==] "
       "[==[${arg_TARGET}_NOT_BUILT]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
