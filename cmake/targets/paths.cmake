# The whole-paths check: the path-taking calls of src/ and records/ outside
# the file layer, read from the objects of this build's compile database,
# against tests/paths/allowed.txt, and the check's own cases.
if(VARNEX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME paths_tree
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/paths/check_paths.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_test(NAME paths_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/paths/test_check_paths.py)
  set_tests_properties(paths_tree paths_cases PROPERTIES LABELS paths)
endif()
