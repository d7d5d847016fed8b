# The fake platform's authored-task answers for the suites.
if(TARGET fake_platform)
  target_sources(fake_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/fake_platform/authored_routes.cpp)
endif()

# The authored suite's runner script drives both programs.
if(VARNEX_TESTS)
  function(varnex_authored_script_programs)
    if(TARGET test_task_authored)
      add_dependencies(test_task_authored varnex-invoke fake-platform)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_authored_script_programs)
endif()
