# The hand-in suite builds its hand-made archives with the ZIP suite's
# fixture helpers.
if(VARNEX_TESTS)
  function(varnex_handoff_test_sources)
    if(TARGET test_handoff)
      target_sources(test_handoff PRIVATE ${CMAKE_SOURCE_DIR}/tests/zip/zip_support.cpp)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_handoff_test_sources)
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
