# The editor suite drives the headless command runner.
if(VARNEX_TESTS)
  function(varnex_editor_programs_for_tests)
    if(TARGET test_task_editor)
      add_dependencies(test_task_editor varnex-invoke)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_editor_programs_for_tests)
endif()
