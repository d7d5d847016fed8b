# The fake platform's engineering-task records for the suites.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/eng_routes.cpp)
endif()

# The engineering suite's runner script drives both programs.
if(VARNEX_TESTS)
  function(varnex_eng_programs_for_tests)
    if(TARGET test_eng)
      add_dependencies(test_eng varnex-invoke fake-platform)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_eng_programs_for_tests)
endif()
