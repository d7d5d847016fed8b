# The fake platform's engineering-task records for the suites.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/eng_routes.cpp)
endif()

# The suites whose runner scripts drive both programs.
if(VARNEX_TESTS)
  function(varnex_script_programs_for_tests)
    foreach(suite IN ITEMS test_task_standard test_submission)
      if(TARGET ${suite})
        add_dependencies(${suite} varnex-invoke fake-platform)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_script_programs_for_tests)
endif()
