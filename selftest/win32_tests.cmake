# The tests of a Windows build, run under Wine when cross-compiled (the toolchain's
# emulator): the Windows platform layer, and the unit tests that hold on every platform.

# clang-tidy finds the Windows test files in the compile commands only when each is compiled
# on its own.
set(win32_test_sources
  unit/win32_console_test.cpp
  unit/win32_dirs_test.cpp
  unit/win32_environment_test.cpp
  unit/win32_process_test.cpp
  unit/win32_real_console_test.cpp
  unit/win32_test_support.cpp
  unit/win32_thread_test.cpp)
set_source_files_properties(${win32_test_sources} unit/win32_test_child.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The child process the platform tests start; wmain sees the runtime's own parse of the
# command line in UTF-16.
add_executable(win32_test_child unit/win32_test_child.cpp)
target_link_options(win32_test_child PRIVATE -municode)
target_link_libraries(win32_test_child PRIVATE suite_platform suite_warnings)

add_executable(suite_win32_tests
  ${win32_test_sources}
  unit/decimal_test.cpp
  unit/log_file_test.cpp
  unit/pretty_report_test.cpp
  unit/result_test.cpp
  unit/run_case_test.cpp
  unit/run_loop_test.cpp
  unit/utf8_test.cpp)
target_link_libraries(suite_win32_tests PRIVATE suite_driver suite_harness GTest::gtest_main
                                                suite_warnings)
# The tests find the child beside themselves.
add_dependencies(suite_win32_tests win32_test_child)

# The console tests need a console, which CTest's own runs do not have: they run in a
# pseudo-terminal below, where they must find one.
suite_add_gtest_program(suite_win32_tests FILTER "-Win32RealConsole.*" TIMEOUT 120)
find_program(SUITE_SCRIPT script)
if(SUITE_SCRIPT)
  add_test(NAME win32_real_console
           COMMAND /bin/sh ${PROJECT_SOURCE_DIR}/cmake/run-in-terminal.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:suite_win32_tests>
                   --gtest_filter=Win32RealConsole.*)
  set_tests_properties(win32_real_console PROPERTIES TIMEOUT 120
                       ENVIRONMENT SUITE_WIN32_CONSOLE_EXPECTED=1)
endif()

# The tests of the reference zarn, and the whole suite run as a user runs it.
add_subdirectory(double)
add_subdirectory(zarn)
add_subdirectory(e2e)
