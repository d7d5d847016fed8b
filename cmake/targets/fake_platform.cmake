# The loopback platform of the tests (library for the suites, program for
# scripted end-to-end checks). Test-only: never part of the client.
if(VARNEX_TESTS)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

  add_library(fake_platform STATIC
    ${CMAKE_SOURCE_DIR}/tests/fake_platform/fake_platform.cpp
    ${CMAKE_SOURCE_DIR}/tests/fake_platform/routes_file.cpp)
  target_include_directories(fake_platform PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fake_platform PUBLIC nlohmann_json::nlohmann_json Threads::Threads
                        PRIVATE PkgConfig::CPP_HTTPLIB OpenSSL::Crypto)
  varnex_test_code_options(fake_platform)

  add_executable(fake-platform ${CMAKE_SOURCE_DIR}/tests/fake_platform/fake_platform_main.cpp)
  target_link_libraries(fake-platform PRIVATE fake_platform)
  varnex_test_code_options(fake-platform)
endif()
