# Scan and pack of a project within the hand-in limits beside Info-ZIP's
# zip (release preset, built only when named; run by hand, never by the tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_handoff EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/handoff/bench_handoff.cpp)
  target_link_libraries(bench_handoff PRIVATE varnex_core benchmark::benchmark)
endif()
