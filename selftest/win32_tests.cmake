# The tests of a Windows build, run under Wine when cross-compiled (the toolchain's
# emulator): the Windows platform layer, and the unit tests that hold on every platform.

# The child process the platform tests start; wmain sees the runtime's own parse of the
# command line in UTF-16.
add_executable(win32_test_child unit/win32_test_child.cpp)
target_link_options(win32_test_child PRIVATE -municode)
target_link_libraries(win32_test_child PRIVATE suite_platform suite_warnings)

add_executable(suite_win32_tests
  unit/win32_console_test.cpp
  unit/win32_dirs_test.cpp
  unit/win32_environment_test.cpp
  unit/win32_process_test.cpp
  unit/win32_test_support.cpp
  unit/win32_thread_test.cpp
  unit/decimal_test.cpp
  unit/pretty_report_test.cpp
  unit/run_case_test.cpp
  unit/run_loop_test.cpp
  unit/utf8_test.cpp)
target_link_libraries(suite_win32_tests PRIVATE suite_driver suite_harness GTest::gtest_main
                                                suite_warnings)
# The tests find the child beside themselves.
add_dependencies(suite_win32_tests win32_test_child)

gtest_discover_tests(suite_win32_tests DISCOVERY_TIMEOUT 120)
