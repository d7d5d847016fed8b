# The authored file status over a project at the hand-in limits beside
# sha256sum (release preset, built only when named; run by hand, never by the tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_files_status EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/task_authored/bench_files_status.cpp)
  target_link_libraries(bench_files_status PRIVATE varnex_core benchmark::benchmark)
endif()
