# The git state reader beside git status (release preset; run by hand,
# never by the tests).
if(VARNEX_BENCH)
  add_executable(bench_git_state EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/git_state/bench_git_state.cpp)
  target_link_libraries(bench_git_state PRIVATE varnex_core)
endif()
