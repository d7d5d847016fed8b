# The desktop shell. Its GTK-free logic (asset table, serving rules, channel
# rules) is a library of its own so tests reach it without a window; the
# asset packer runs at build time; the `varnex` program needs GTK and
# WebKitGTK and is built with VARNEX_SHELL.

# Its folders: assets/ (the asset table and serving), channel/ (the command
# channel's rules), deep_links/ (the deep-link add-on), config/ (the built-in
# application configuration), rendering/ (the choice of the web process's painter).
file(GLOB VARNEX_SHELL_LOGIC_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/shell/assets/*.cpp ${CMAKE_SOURCE_DIR}/src/shell/channel/*.cpp
     ${CMAKE_SOURCE_DIR}/src/shell/deep_links/*.cpp ${CMAKE_SOURCE_DIR}/src/shell/config/*.cpp
     ${CMAKE_SOURCE_DIR}/src/shell/rendering/*.cpp)
add_library(varnex_shell_logic STATIC ${VARNEX_SHELL_LOGIC_SOURCES})
target_link_libraries(varnex_shell_logic PUBLIC varnex_core)

add_executable(varnex-asset-pack ${CMAKE_SOURCE_DIR}/src/shell/asset_pack_main.cpp)
target_link_libraries(varnex-asset-pack PRIVATE varnex_shell_logic OpenSSL::Crypto PkgConfig::BROTLI)

# varnex_asset_table(<target> <folder> <function>): a library holding the
# folder's files as an asset table returned by varnex::shell::<function>().
function(varnex_asset_table target folder function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/${target})
  add_custom_command(
    OUTPUT ${out}.cpp ${out}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND varnex-asset-pack ${folder} ${out} ${function}
    DEPENDS varnex-asset-pack ${files}
    COMMENT "Packing the asset table ${target}"
    VERBATIM)
  set_source_files_properties(${out}.cpp PROPERTIES OBJECT_DEPENDS ${out}.bin)
  add_library(${target} STATIC ${out}.cpp)
  target_link_libraries(${target} PUBLIC varnex_shell_logic)
endfunction()

if(VARNEX_TESTS)
  varnex_asset_table(varnex_test_page_assets ${CMAKE_SOURCE_DIR}/tests/shell/fixture_page fixture_assets)
  # The test binaries are made after the fragments; link them at the end.
  function(varnex_link_shell_tests)
    if(TARGET test_shell)
      target_link_libraries(test_shell PRIVATE varnex_shell_logic varnex_test_page_assets)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL varnex_link_shell_tests)
endif()

if(VARNEX_SHELL OR VARNEX_TESTS)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
endif()
file(GLOB VARNEX_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(FILTER VARNEX_SHELL_SOURCES EXCLUDE REGEX "/asset_pack_main\\.cpp$")

if(NOT VARNEX_SHELL)
  # The layering check reads each source's includes from the compile
  # database; a build without the window still lists the window's sources
  # there, with their flags, in a target that is never built.
  if(VARNEX_TESTS)
    add_library(varnex_shell_window_units OBJECT EXCLUDE_FROM_ALL
                ${VARNEX_SHELL_SOURCES} ${CMAKE_SOURCE_DIR}/src/shell/bench/floor_main.cpp)
    set_target_properties(varnex_shell_window_units PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(varnex_shell_window_units PRIVATE varnex_shell_logic PkgConfig::WEBKITGTK)
  endif()
  return()
endif()

# The page: its build output when it exists, otherwise a minimal page of the
# shell's own. The glob is re-checked on every build, so a page built later
# replaces the minimal one. Only a build with the shell looks at it: a page
# build beside the test build must not make that one configure again while
# its suites run.
set(VARNEX_PAGE_DIST ${CMAKE_SOURCE_DIR}/webui/dist)
file(GLOB_RECURSE VARNEX_PAGE_DIST_FILES CONFIGURE_DEPENDS ${VARNEX_PAGE_DIST}/*)
if(EXISTS ${VARNEX_PAGE_DIST}/index.html)
  set(VARNEX_PAGE_FOLDER ${VARNEX_PAGE_DIST})
else()
  set(VARNEX_PAGE_FOLDER ${CMAKE_SOURCE_DIR}/src/shell/fallback_page)
  message(STATUS "webui/dist has no index.html: the client embeds the minimal page")
endif()
varnex_asset_table(varnex_page_assets ${VARNEX_PAGE_FOLDER} page_assets)

add_executable(varnex ${VARNEX_SHELL_SOURCES})
target_link_libraries(varnex PRIVATE varnex_shell_logic varnex_page_assets PkgConfig::WEBKITGTK)

# The floor the start-up benchmark measures the client against.
if(VARNEX_BENCH)
  add_executable(varnex-bench-floor EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/src/shell/bench/floor_main.cpp)
  target_include_directories(varnex-bench-floor PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(varnex-bench-floor PRIVATE PkgConfig::WEBKITGTK)
endif()
