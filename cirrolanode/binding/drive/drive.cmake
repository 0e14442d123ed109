# The drive class CirrolaSDKV8 and its method table. It needs the SDK
# stand-in (platform/cirrolasdk) and the message script classes (jsmsg); until
# both are built the class is not registered.
if(TARGET cirrolasdk AND TARGET cirrola_jsmsg)
  add_library(cirrola_drive OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/cirrola_sdk_v8.cc
    ${CMAKE_CURRENT_LIST_DIR}/method_order.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_account.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_files.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_listing.cc)
  target_include_directories(cirrola_drive PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(cirrola_drive PUBLIC cirrolasdk cirrola_jsmsg cirrola_bridge node_addon_flags)
  if(TARGET cirrola_transport)
    target_link_libraries(cirrola_drive PUBLIC cirrola_transport)
    target_compile_definitions(cirrola_drive PUBLIC CIRROLA_HAVE_TRANSPORT)
  endif()
  target_sources(cirrolanode PRIVATE $<TARGET_OBJECTS:cirrola_drive>)
  target_link_libraries(cirrolanode PRIVATE cirrola_drive)
  target_compile_definitions(cirrolanode PRIVATE CIRROLA_HAVE_DRIVE)
endif()
