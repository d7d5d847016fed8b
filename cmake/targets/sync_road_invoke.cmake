# The sync road's memory check runs the varnex-invoke program against the
# fake-platform program.
if(VARNEX_TESTS)
  function(varnex_sync_road_invoke)
    if(TARGET test_sync_road)
      add_dependencies(test_sync_road varnex-invoke fake-platform)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_sync_road_invoke)
endif()
