# The build rule of the secure edit module "KSSafeEdit.dat", shared by the
# module's own directory and the tests that build variants of it:
#   safeedit_add_module(<target> <output folder>)
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SAFEEDIT_GTK REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 x11 xcb)


function(safeedit_add_module target output_dir)
  add_library(${target} MODULE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/safe_edit_module.cc)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME KSSafeEdit
    PREFIX ""
    SUFFIX ".dat"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # No unique symbols, so that the module can really be unloaded; every
  # symbol resolved at link time.
  target_compile_options(${target} PRIVATE -fno-gnu-unique -Wall -Wextra)
  target_link_options(${target} PRIVATE -Wl,-z,defs -Wl,--exclude-libs,ALL)
  target_link_libraries(${target} PRIVATE pwdedit_format passgate win PkgConfig::SAFEEDIT_GTK)
endfunction()
