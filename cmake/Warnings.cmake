# Compiler warnings of the project's own code, set here and nowhere else.
#
# Every C and C++ file of every target compiles with -Wall -Wextra. Generated
# sources (protoc's message classes, the script classes of tools/jsmsg_gen and
# whatever else a custom command writes into the build tree) are not written by
# hand, so nobody can fix what a warning there would say: they compile with -w.
#
# The normal build never turns warnings into errors (a newer compiler on
# another machine may warn about more); cmake/CheckWarnings.cmake builds from
# clean and counts the warnings of the project's own code instead.
include_guard(GLOBAL)

add_compile_options(-Wall -Wextra)

# Collects the targets of <dir> and of the folders below it into <out>.
function(_cirrola_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _cirrola_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Runs once every folder is read: each generated C or C++ source of each
# target gets -w. (A source generated in one folder and compiled in another
# is known as generated in both.)
function(_cirrola_quiet_generated_sources)
  _cirrola_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      get_source_file_property(generated ${source} TARGET_DIRECTORY ${target} GENERATED)
      if(generated)
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -w)
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _cirrola_quiet_generated_sources)
