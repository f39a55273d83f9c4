# How a GoogleTest program of the project's own tests becomes CTest tests.
#
#   suite_add_gtest_program(TARGET [FILTER pattern] [TIMEOUT seconds])
#
# Natively each case is a test of its own (gtest_discover_tests), so that CTest runs them
# side by side and names each one. Under an emulator (the Windows build under Wine) every
# program start costs about 0.15 s of processor time and a share of Wine's one server,
# which per case came to more than half of the Windows tests' processor time: there the
# program runs in four shards (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX),
# each a test named TARGET_shard_K_of_4, whose output names every case and every failure.
# A shard that runs no case fails, so that a program whose cases are all gone cannot pass
# unnoticed. TIMEOUT, when given, is for one case; a shard gets 600 s, ten times what the
# longest takes on a loaded machine of two cores.
set(suite_test_shards 4)

function(suite_add_gtest_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER;TIMEOUT" "")
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(options)
    if(arg_FILTER)
      list(APPEND options TEST_FILTER "${arg_FILTER}")
    endif()
    if(arg_TIMEOUT)
      list(APPEND options PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${options})
    return()
  endif()
  set(filter_argument)
  if(arg_FILTER)
    set(filter_argument "--gtest_filter=${arg_FILTER}")
  endif()
  math(EXPR last_shard "${suite_test_shards} - 1")
  foreach(shard RANGE ${last_shard})
    math(EXPR shard_number "${shard} + 1")
    set(name ${target}_shard_${shard_number}_of_${suite_test_shards})
    add_test(NAME ${name} COMMAND ${target} ${filter_argument})
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 600
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${suite_test_shards};GTEST_SHARD_INDEX=${shard}"
      FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from")
  endforeach()
endfunction()
