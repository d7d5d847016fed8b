# The editor's listing over a project with a large node_modules beside find
# and git ls-files (release preset, built only when named; run by hand, never by the tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_editor_list EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/task_editor/bench_list.cpp)
  target_link_libraries(bench_editor_list PRIVATE varnex_core benchmark::benchmark)
endif()
