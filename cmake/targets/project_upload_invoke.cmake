# The project upload suite's runner script drives both programs.
if(VARNEX_TESTS)
  function(varnex_project_upload_programs_for_tests)
    if(TARGET test_project_upload)
      add_dependencies(test_project_upload varnex-invoke fake-platform)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_project_upload_programs_for_tests)
endif()
