# The project scan benchmark beside git's own listing of ignored folders
# (release preset, built only when named; run by hand, never by the tests).
if(VARNEX_BENCH)
  add_executable(bench_collect EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/collect/bench_collect.cpp)
  target_link_libraries(bench_collect PRIVATE varnex_core)
endif()
