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
string(REPLACE "|" ";" layouts "${LAYOUTS}")
foreach(dir IN LISTS layouts)
  if(IS_DIRECTORY ${dir})
    file(COPY ${dir}/ DESTINATION ${package}/xtml)
  else()
    message(WARNING "platform package: no layout folder ${dir}")
  endif()
endforeach()
string(REPLACE "|" ";" themes "${THEMES}")
foreach(dir IN LISTS themes)
  if(IS_DIRECTORY ${dir})
    file(COPY ${dir}/ DESTINATION ${package}/theme)
  else()
    message(WARNING "platform package: no theme folder ${dir}")
  endif()
endforeach()
file(COPY_FILE ${SERVICE_LIST} ${DEST}/kernel.xml ONLY_IF_DIFFERENT)
