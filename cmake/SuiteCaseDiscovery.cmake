# Registers the cases of a suite executable as CTest tests: one test per case, run alone
# with `--exact NAME`.
#
#   suite_discover_cases(TARGET <target> [TEST_PREFIX <prefix>] [DISCOVERY_TIMEOUT <seconds>]
#                        [LABELS <label>...])
#
# The cases are found after every build of the target by running it with `--list -q`
# (lines "NAME: test"), so the tests always match the case table that was built; every
# test carries the LABELS. When the target has a cross-compiling emulator
# (CMAKE_CROSSCOMPILING_EMULATOR, e.g. Wine), both the listing and every test run through
# it. With a multi-config generator each configuration has its own list of tests, which
# `ctest -C <config>` reads.
function(suite_discover_cases)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;TEST_PREFIX;DISCOVERY_TIMEOUT" "LABELS")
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
  set(cases_base "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_cases")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(cases_suffix "_$<CONFIG>.cmake")
    set(cases_suffix_read "_\${CTEST_CONFIGURATION_TYPE}.cmake")
  else()
    set(cases_suffix ".cmake")
    set(cases_suffix_read ".cmake")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_cases_include.cmake")

  add_custom_command(
    TARGET ${arg_TARGET} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            -D "SUITE_EXECUTABLE=$<TARGET_FILE:${arg_TARGET}>"
            -D "SUITE_EMULATOR=${emulator}"
            -D "SUITE_TEST_PREFIX=${arg_TEST_PREFIX}"
            -D "SUITE_TEST_LABELS=${arg_LABELS}"
            -D "SUITE_DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
            -D "SUITE_CASES_FILE=${cases_base}${cases_suffix}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SuiteCaseDiscoveryRun.cmake"
    COMMENT "Listing the cases of ${arg_TARGET} for CTest"
    VERBATIM)

  # CTest reads this file; until the target has been built (in the configuration asked
  # for) there is nothing to include, and a test that cannot start says so.
  set(not_built "${arg_TEST_PREFIX}${arg_TARGET}_NOT_BUILT")
  set(base_variable "${arg_TARGET}_cases_base")
  file(WRITE "${include_file}"
       "set(${base_variable} [==[${cases_base}]==])\n"
       "if(EXISTS \"\${${base_variable}}${cases_suffix_read}\")\n"
       "  include(\"\${${base_variable}}${cases_suffix_read}\")\n"
       "else()\n"
       "  add_test([==[${not_built}]==] [==[${arg_TARGET}_NOT_BUILT]==])\n"
       "  set_tests_properties([==[${not_built}]==] PROPERTIES LABELS [==[${arg_LABELS}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
