# GoogleTest for the Windows cross build, compiled from the sources of Debian's
# `googletest` package with the cross compiler and linked statically.
set(suite_gtest_source /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET gtest)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${suite_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The sources define GTest::gtest and GTest::gtest_main themselves.
endif()
set(GTest_FOUND TRUE)
