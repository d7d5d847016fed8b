# The session log's read for the page (get_events) at 7, 28 and 63 MB beside
# `jq -c -s .` over the same file (release preset; run by hand, never by the
# tests).
if(VARNEX_BENCH)
  add_executable(bench_events EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/events/bench_events.cpp)
  target_link_libraries(bench_events PRIVATE varnex_core)
endif()
