# jsmsg_generate(<out-var> PROTO <file.proto> IMPORT_DIR <dir> SHARDS <n> REGISTER <name>)
# Runs protoc-gen-jsmsg over one schema. Sets <out-var> to the generated sources
# and <out-var>_DIR to the folder that holds them and their header.
#
# The generation is a target of its own, <out-var>_sources, which waits only
# for the generator; a library built from the sources adds a dependency on it.
# (A custom command that only the library listed would wait for everything the
# library links, such as the long compile of the schema's own classes.)
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
function(jsmsg_generate out)
  cmake_parse_arguments(ARG "" "PROTO;IMPORT_DIR;SHARDS;REGISTER" "" ${ARGN})
  get_filename_component(stem ${ARG_PROTO} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/jsmsg_${stem})
  set(files ${dir}/${stem}_jsmsg.h ${dir}/${stem}_jsmsg_types.h ${dir}/${stem}_jsmsg_registry.cc)
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND files ${dir}/${stem}_jsmsg_${i}.cc)
  endforeach()
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${PROTOC_EXECUTABLE} --plugin=protoc-gen-jsmsg=$<TARGET_FILE:protoc-gen-jsmsg>
            "--jsmsg_out=shards=${ARG_SHARDS},register=${ARG_REGISTER}:${dir}"
            -I ${ARG_IMPORT_DIR} ${ARG_PROTO}
    DEPENDS ${ARG_PROTO} protoc-gen-jsmsg
    COMMENT "Generating the script classes of ${stem}.proto"
    VERBATIM)
  add_custom_target(${out}_sources DEPENDS ${files})
  set(${out} ${files} PARENT_SCOPE)
  set(${out}_DIR ${dir} PARENT_SCOPE)
endfunction()
