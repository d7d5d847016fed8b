# The fake platform's test runner and health answers for the suites.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/run_routes.cpp)
endif()
