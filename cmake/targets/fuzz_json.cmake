# The JSON text reader's fuzz target. With VARNEX_FUZZ (clang) it is a
# libFuzzer program built from the layer's own sources only, so the fuzz
# build stays small; in the test build a standalone driver runs the
# checked-in corpus under CTest so the target never rots.
set(VARNEX_FUZZ_JSON_DIR ${CMAKE_SOURCE_DIR}/fuzz/json)

if(VARNEX_FUZZ)
  file(GLOB VARNEX_JSON_LAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/records/json/*.cpp)
  add_executable(fuzz_json ${VARNEX_FUZZ_JSON_DIR}/fuzz_json.cpp ${VARNEX_JSON_LAYER_SOURCES}
                           ${CMAKE_SOURCE_DIR}/records/session_forms.cpp
                           # the package hash of the session forms
                           ${CMAKE_SOURCE_DIR}/src/util/digest.cpp ${CMAKE_SOURCE_DIR}/src/util/hex.cpp
                           ${CMAKE_SOURCE_DIR}/src/util/echo_cut.cpp)
  target_include_directories(fuzz_json PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(fuzz_json PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(fuzz_json PRIVATE -fsanitize=fuzzer,address,undefined)
  varnex_unity_within_modules(fuzz_json)
  target_link_libraries(fuzz_json PRIVATE nlohmann_json::nlohmann_json fmt::fmt OpenSSL::Crypto)
elseif(VARNEX_TESTS)
  add_executable(fuzz_json_corpus ${VARNEX_FUZZ_JSON_DIR}/fuzz_json.cpp ${VARNEX_FUZZ_JSON_DIR}/standalone_driver.cpp)
  target_link_libraries(fuzz_json_corpus PRIVATE varnex_core)
  enable_testing()
  add_test(NAME fuzz_json_corpus COMMAND fuzz_json_corpus ${VARNEX_FUZZ_JSON_DIR}/corpus)
endif()
