# GoogleTest and GoogleMock for the Windows cross build, compiled from the sources of
# Debian's `googletest` package with the cross compiler and linked statically. The sources
# define GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main themselves.
set(suite_gtest_source /usr/src/googletest)
if(NOT TARGET gtest)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${suite_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
