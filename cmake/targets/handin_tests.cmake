# The hand-in and engineering-task suites build their hand-made archives
# with the ZIP suite's fixture helpers.
if(VARNEX_TESTS)
  function(varnex_handin_test_sources)
    foreach(suite IN ITEMS test_task_handin test_task_standard)
      if(TARGET ${suite})
        target_sources(${suite} PRIVATE ${CMAKE_SOURCE_DIR}/tests/zip/zip_support.cpp)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_handin_test_sources)
endif()

# The local-data suite drives the headless command runner.
if(VARNEX_TESTS)
  function(varnex_local_data_programs_for_tests)
    if(TARGET test_local_data)
      add_dependencies(test_local_data varnex-invoke)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_local_data_programs_for_tests)
endif()
