# The drive class CirrolaSDKV8 and its method table. It needs the SDK
# stand-in (platform/cirrolasdk) and the message script classes (jsmsg); until
# both are built the class is not registered.
if(TARGET cirrolasdk AND TARGET cirrola_jsmsg)
  add_library(cirrola_drive OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/cirrola_sdk_v8.cc
    ${CMAKE_CURRENT_LIST_DIR}/method_order.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_account.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_files.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_listing.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_service.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_share.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_team.cc
    ${CMAKE_CURRENT_LIST_DIR}/rows_feed.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_transfer.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_local.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_album.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_safebox.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_photo.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_note.cc)
  target_sources(cirrola_drive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rows_cached.cc)
  target_include_directories(cirrola_drive PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(cirrola_drive PUBLIC cirrolasdk cirrola_jsmsg cirrola_bridge node_addon_flags)
  if(TARGET cirrola_transport)
    target_link_libraries(cirrola_drive PUBLIC cirrola_transport)
    target_compile_definitions(cirrola_drive PUBLIC CIRROLA_HAVE_TRANSPORT)
  endif()
  # The script context classes: registerContext and registerGlobalContext.
  if(TARGET cirrola_netservice_js)
    target_link_libraries(cirrola_drive PUBLIC cirrola_netservice_js)
    target_compile_definitions(cirrola_drive PUBLIC CIRROLA_HAVE_SCRIPT_CONTEXTS)
  endif()
  target_sources(cirrolanode PRIVATE $<TARGET_OBJECTS:cirrola_drive>)
  target_link_libraries(cirrolanode PRIVATE cirrola_drive)
  target_compile_definitions(cirrolanode PRIVATE CIRROLA_HAVE_DRIVE)
endif()

# Test build of the add-on with hooks for the node tests (a loopback context
# over the request sender, the SDK's scripted answers). Never shipped.
if(TARGET cirrola_drive AND TARGET cirrola_transport)
  node_addon(drive_testhooks
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/test/hooks/drive_testhooks.cc
      ${CMAKE_CURRENT_SOURCE_DIR}/binding/class_registry.cc
      ${CMAKE_CURRENT_SOURCE_DIR}/binding/task_services.cc
      $<TARGET_OBJECTS:cirrola_drive>
    LIBS cirrola_drive)
  target_include_directories(drive_testhooks PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/binding)
  target_compile_definitions(drive_testhooks PRIVATE CIRROLA_HAVE_DRIVE)
endif()
