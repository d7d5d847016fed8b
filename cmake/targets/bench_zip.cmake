# The ZIP benchmark beside Info-ZIP's zip and unzip (release preset; run by
# hand, never by the tests).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_zip EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/zip/bench_zip.cpp)
  target_link_libraries(bench_zip PRIVATE varnex_core benchmark::benchmark)
endif()
