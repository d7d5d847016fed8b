# One GoogleTest binary per folder under tests/ (tests/fake_platform is the
# loopback platform library and tests/support holds shared test helpers,
# both included as "fake_platform/…" and "support/…"). Cases are discovered
# when CTest runs, so the build never executes test code.
find_package(GTest REQUIRED)
include(GoogleTest)


file(GLOB VARNEX_TEST_TOP_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
# A folder holding only folders (tests/task) is a family: each of its
# folders is a suite of its own, named test_<family>_<folder>.
set(VARNEX_TEST_DIRS "")
foreach(dir IN LISTS VARNEX_TEST_TOP_DIRS)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  file(GLOB own_files LIST_DIRECTORIES false ${dir}/*)
  file(GLOB members LIST_DIRECTORIES true ${dir}/*)
  if(NOT own_files AND members)
    foreach(member IN LISTS members)
      if(IS_DIRECTORY ${member})
        list(APPEND VARNEX_TEST_DIRS ${member})
      endif()
    endforeach()
  else()
    list(APPEND VARNEX_TEST_DIRS ${dir})
  endif()
endforeach()
# The first suite compiles the headers every suite parses; the others reuse
# that one precompiled header (same flags, same definitions).
set(VARNEX_TEST_PCH_OWNER "")
foreach(dir IN LISTS VARNEX_TEST_DIRS)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name ${name})
  if(name STREQUAL "fake_platform" OR name STREQUAL "support" OR name STREQUAL "scripts"
     OR name STREQUAL "fixtures")
    continue()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    continue()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE varnex_core GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(TARGET fake_platform)
    target_link_libraries(test_${name} PRIVATE fake_platform)
  endif()
  target_compile_definitions(test_${name} PRIVATE
    VARNEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VARNEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  varnex_test_code_options(test_${name})
  # A suite's files are one batch: they share its fixtures and the test
  # framework's templates.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 0)
  if(NOT VARNEX_TEST_PCH_OWNER)
    set(VARNEX_TEST_PCH_OWNER test_${name})
    target_precompile_headers(test_${name} PRIVATE
      <gmock/gmock.h> <gtest/gtest.h>
      <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional> <map>
      <memory> <optional> <sstream> <string> <string_view> <thread> <vector>
      <fmt/format.h> <nlohmann/json.hpp>)
  else()
    target_precompile_headers(test_${name} REUSE_FROM ${VARNEX_TEST_PCH_OWNER})
  endif()
  # Listing the cases of a sanitizer build can take seconds on a loaded
  # machine; the default five-second limit failed whole runs.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endforeach()
