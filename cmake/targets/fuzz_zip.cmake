# The ZIP reader's fuzz target (fuzz preset) and, in test builds, a driver
# that runs the same target over the checked-in corpus under CTest. The
# fuzz target is built from the ZIP layer's own sources and the error type
# below it, so the fuzz build never compiles the rest of the core.
file(GLOB VARNEX_FUZZ_ZIP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/zip/*.cpp)

if(VARNEX_FUZZ)
  add_executable(fuzz_zip ${CMAKE_SOURCE_DIR}/fuzz/zip/fuzz_zip.cpp ${VARNEX_FUZZ_ZIP_SOURCES}
                          ${CMAKE_SOURCE_DIR}/src/error/app_error.cpp)
  target_include_directories(fuzz_zip PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_zip PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                                          -fno-omit-frame-pointer)
  target_link_options(fuzz_zip PRIVATE -fsanitize=fuzzer,address,undefined)
  varnex_unity_within_modules(fuzz_zip)
  target_link_libraries(fuzz_zip PRIVATE fmt::fmt ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA PkgConfig::ZSTD PkgConfig::LIBDEFLATE)
endif()

if(VARNEX_TESTS)
  add_executable(fuzz_zip_corpus ${CMAKE_SOURCE_DIR}/fuzz/zip/fuzz_zip.cpp ${CMAKE_SOURCE_DIR}/fuzz/zip/corpus_main.cpp)
  target_link_libraries(fuzz_zip_corpus PRIVATE varnex_core)
  add_test(NAME fuzz_zip_corpus COMMAND fuzz_zip_corpus ${CMAKE_SOURCE_DIR}/fuzz/zip/corpus)
endif()
