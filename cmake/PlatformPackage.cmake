# The platform package of the GUI programs.
#
#   cirrola_stage_platform_package(<target> [<layout folder>...] [THEME <theme folder>...])
#
# Stages the package into <build>/platform.zpc/, the folder above the
# programs' folder <build>/bin/, where the programs look for it:
#   platform.zpc/config/   czlogin/base/package/config/ (PlatformConfig.xml ...)
#   platform.zpc/xtml/     the files of every layout folder given by any call
#   platform.zpc/theme/    czlogin/base/package/theme/, then every THEME folder
#   platform.zpc/i18n/     czlogin/base/package/i18n/<language id>/platform.txt
# and the service list czlogin/base/kernel.xml as <build>/kernel.xml beside
# it. <target> is made to depend on the staging, which runs again when a
# source file changes (the package folder is then made afresh). Every call
# adds its layout folders to the one package both programs share; a file of
# the same name in a later folder replaces an earlier one.
include_guard(GLOBAL)

function(cirrola_stage_platform_package target)
  cmake_parse_arguments(PARSE_ARGV 1 _stage "" "" "THEME")
  foreach(dir IN LISTS _stage_UNPARSED_ARGUMENTS)
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY CIRROLA_PLATFORM_LAYOUT_DIRS ${abs})
  endforeach()
  foreach(dir IN LISTS _stage_THEME)
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY CIRROLA_PLATFORM_THEME_DIRS ${abs})
  endforeach()
  get_property(scheduled GLOBAL PROPERTY CIRROLA_PLATFORM_PACKAGE_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY CIRROLA_PLATFORM_PACKAGE_SCHEDULED TRUE)
    # The staging rule is made once every call has named its folders.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _cirrola_make_platform_package)
  endif()
  add_dependencies(${target} cirrola_platform_package)
endfunction()

# Runs at the end of the top directory, where only what the function itself
# names is known.
function(_cirrola_make_platform_package)
  set(source ${CMAKE_SOURCE_DIR}/czlogin/base/package)
  set(service_list ${CMAKE_SOURCE_DIR}/czlogin/base/kernel.xml)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/StagePlatformPackage.cmake)
  get_property(layouts GLOBAL PROPERTY CIRROLA_PLATFORM_LAYOUT_DIRS)
  get_property(themes GLOBAL PROPERTY CIRROLA_PLATFORM_THEME_DIRS)
  set(inputs ${service_list} ${script})
  foreach(dir ${source} ${layouts} ${themes})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
    list(APPEND inputs ${files})
  endforeach()
  string(REPLACE ";" "|" layout_arg "${layouts}")
  string(REPLACE ";" "|" theme_arg "${themes}")
  set(stamp ${CMAKE_BINARY_DIR}/platform.zpc.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE=${source}
            -DSERVICE_LIST=${service_list}
            -DLAYOUTS=${layout_arg}
            -DTHEMES=${theme_arg}
            -DDEST=${CMAKE_BINARY_DIR}
            -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs}
    COMMENT "Staging the platform package into ${CMAKE_BINARY_DIR}/platform.zpc"
    VERBATIM)
  add_custom_target(cirrola_platform_package ALL DEPENDS ${stamp})
endfunction()
