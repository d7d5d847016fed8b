# The workspace fingerprint beside sha256sum over the same files (release
# preset; run by hand, never by the tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_fingerprint EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/fingerprint/bench_fingerprint.cpp)
  target_link_libraries(bench_fingerprint PRIVATE varnex_core benchmark::benchmark)
endif()
