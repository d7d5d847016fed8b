# The fake platform's simulation-session records for the suites.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/sim_routes.cpp)
endif()
