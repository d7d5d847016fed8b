# Starter extraction beside Info-ZIP's unzip, and the package preview beside
# sha256sum over the same files (release preset; run by hand, never by the
# tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_starter EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/starter/bench_starter.cpp)
  target_link_libraries(bench_starter PRIVATE varnex_core benchmark::benchmark)
endif()
