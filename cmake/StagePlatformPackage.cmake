# Script mode (cmake -P): makes <DEST>/platform.zpc afresh from the package
# sources and the layout folders, and copies the service list beside it.
#   SOURCE        the package sources (config/, theme/, i18n/)
#   SERVICE_LIST  kernel.xml
#   LAYOUTS       layout folders, separated by "|"
#   THEMES        further theme folders (copied over theme/), separated by "|"
#   DEST          the build folder
set(package ${DEST}/platform.zpc)
file(REMOVE_RECURSE ${package})
file(MAKE_DIRECTORY ${package}/config ${package}/xtml ${package}/theme ${package}/i18n)
foreach(part config theme i18n)
  if(IS_DIRECTORY ${SOURCE}/${part})
    file(COPY ${SOURCE}/${part}/ DESTINATION ${package}/${part})
  endif()
endforeach()
# Copies every folder of the "|"-separated list into <package>/<part>; a
# folder that is missing is named in a warning.
function(copy_folders_into folders part what)
  string(REPLACE "|" ";" dirs "${folders}")
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir})
      file(COPY ${dir}/ DESTINATION ${package}/${part})
    else()
      message(WARNING "platform package: no ${what} folder ${dir}")
    endif()
  endforeach()
endfunction()
copy_folders_into("${LAYOUTS}" xtml layout)
copy_folders_into("${THEMES}" theme theme)
file(COPY_FILE ${SERVICE_LIST} ${DEST}/kernel.xml ONLY_IF_DIFFERENT)
