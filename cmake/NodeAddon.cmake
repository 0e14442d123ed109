# Node.js add-ons are plain MODULE libraries with the suffix .node, built against
# the headers of the Node.js on this machine and the nan package from node_modules.

find_program(NODE_EXECUTABLE node REQUIRED)
execute_process(
  COMMAND ${NODE_EXECUTABLE} -p "require('path').resolve(process.execPath, '..', '..', 'include', 'node')"
  OUTPUT_VARIABLE NODE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS ${NODE_INCLUDE_DIR}/node.h)
  message(FATAL_ERROR "Node.js headers not found at ${NODE_INCLUDE_DIR}")
endif()
set(NAN_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/node_modules/nan)
if(NOT EXISTS ${NAN_INCLUDE_DIR}/nan.h)
  message(FATAL_ERROR "nan not found; run scripts/setup (npm ci)")
endif()

# Compile settings every add-on and every static library linked into one shares.
add_library(node_addon_flags INTERFACE)
target_include_directories(node_addon_flags SYSTEM INTERFACE ${NODE_INCLUDE_DIR} ${NAN_INCLUDE_DIR})
target_compile_definitions(node_addon_flags INTERFACE
  BUILDING_NODE_EXTENSION NODE_WANT_INTERNALS=0 V8_DEPRECATION_WARNINGS=0)
target_compile_options(node_addon_flags INTERFACE
  -fvisibility=hidden -fvisibility-inlines-hidden)

# node_addon(<name> SOURCES ...): a <name>.node module. Symbols stay hidden so
# that two add-ons in one process never bind to each other's copies.
function(node_addon name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/addons)
  target_link_libraries(${name} PRIVATE node_addon_flags ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()
