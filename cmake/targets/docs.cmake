# The docs check: the command tables of the module READMEs against the
# command list of the varnex-invoke built here and the rows in src/ (and
# their body files), every backticked path and name of code of the docs
# against the tree, the figures written beside their constants against the
# code, a README in every module; and the check's own cases.
if(VARNEX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME docs_tree
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/docs/check_docs.py ${CMAKE_SOURCE_DIR}
                   --invoke $<TARGET_FILE:varnex-invoke>)
  add_test(NAME docs_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/docs/test_check_docs.py)
  set_tests_properties(docs_tree docs_cases PROPERTIES LABELS docs)
endif()
