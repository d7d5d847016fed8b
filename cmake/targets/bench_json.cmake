# Benchmark of the JSON record reader against nlohmann::json (not a test:
# run build/release/bench_json by hand).
if(VARNEX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_json EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/json/bench_json.cpp)
  target_link_libraries(bench_json PRIVATE varnex_core benchmark::benchmark)
endif()
