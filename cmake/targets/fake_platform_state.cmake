# The fake platform's revision-checking state endpoint for the suites.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/state_routes.cpp)
endif()
