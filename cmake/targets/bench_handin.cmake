# Scan and pack of a project within the hand-in limits beside Info-ZIP's
# zip (release preset, built only when named; run by hand, never by the tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_handin EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/task_handin/bench_handin.cpp)
  target_link_libraries(bench_handin PRIVATE varnex_core benchmark::benchmark)
endif()
