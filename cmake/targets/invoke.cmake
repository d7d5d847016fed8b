# varnex-invoke: the dispatcher without a window (JSON lines in and out).
add_executable(varnex-invoke ${CMAKE_SOURCE_DIR}/src/main/invoke_main.cpp)
target_link_libraries(varnex-invoke PRIVATE varnex_core)

if(VARNEX_TESTS)
  # The main suite runs the program; the test binaries are made after the
  # fragments, so the dependency is added at the end.
  function(varnex_invoke_for_tests)
    if(TARGET test_main)
      add_dependencies(test_main varnex-invoke)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_invoke_for_tests)
endif()
