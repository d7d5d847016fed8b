# The module layering check: the include edges the compiler reads for the
# units of src/ and records/ in this build's compile database, against
# tests/layering/layers.txt, and the check's own cases.
if(VARNEX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layering_tree
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layering/check_layers.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_test(NAME layering_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layering/test_check_layers.py)
  set_tests_properties(layering_tree layering_cases PROPERTIES LABELS layering)
endif()
