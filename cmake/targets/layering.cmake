# The module layering check: the include edges the compiler reads for the
# units of src/ and records/ in this build's compile database and in the
# release build's (configured first: `cmake --preset release`; the check
# fails without it), against tests/layering/layers.txt, and the check's own
# cases.
if(VARNEX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(VARNEX_RELEASE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/release CACHE PATH
      "The release build the layering check reads beside this one")
  add_test(NAME layering_tree
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layering/check_layers.py ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR} ${VARNEX_RELEASE_BUILD_DIR})
  add_test(NAME layering_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layering/test_check_layers.py)
  set_tests_properties(layering_tree layering_cases PROPERTIES LABELS layering)
endif()
