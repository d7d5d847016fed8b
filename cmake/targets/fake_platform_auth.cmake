# The fake platform's sign-in helpers build on the core's sign-in.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/auth_routes.cpp)
  target_link_libraries(fake_platform PUBLIC varnex_core)
endif()
