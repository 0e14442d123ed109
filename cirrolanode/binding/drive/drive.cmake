# The drive class CirrolaSDKV8 and its method table. It needs the SDK
# stand-in (platform/cirrolasdk) and the message script classes (jsmsg); until
# both are built the class is not registered.
if(TARGET cirrolasdk AND TARGET cirrola_jsmsg)
  add_library(cirrola_drive OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/cirrola_sdk_v8.cc
    ${CMAKE_CURRENT_LIST_DIR}/cirrola_v8_biz.cc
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
  # Each source includes the lite schema's classes, whose header is most of
  # its compile: compiled a few sources at a time, the header is read once
  # for each batch instead of once for each source.
  set_target_properties(cirrola_drive PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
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
    LIBS cirrola_drive cirrolasdk_test_context)
  target_include_directories(drive_testhooks PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/binding)
  target_compile_definitions(drive_testhooks PRIVATE CIRROLA_HAVE_DRIVE)
endif()

# The list cache knows nothing of script values: its tests build without
# node, against the SDK stand-in. The ThreadSanitizer build (CTest label
# "tsan") instruments the test, the cache and the SDK sources on the answer
# path (worker, registry, list operations), so that the shared references
# handed between their threads are seen; the message classes stay plain.
if(TARGET cirrolasdk)
  add_executable(cirrola_v8_biz_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/cirrola_v8_biz_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/cirrola_v8_biz.cc)
  target_include_directories(cirrola_v8_biz_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(cirrola_v8_biz_tests PRIVATE cirrolasdk testing_gtest_main Threads::Threads)
  gtest_discover_tests(cirrola_v8_biz_tests)

  find_package(SQLite3 REQUIRED)
  set(sdk_src ${CMAKE_SOURCE_DIR}/platform/cirrolasdk/src)
  add_executable(cirrola_v8_biz_tsan_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/cirrola_v8_biz_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/cirrola_v8_biz.cc
    ${sdk_src}/kx_cirrola_sdk.cc
    ${sdk_src}/kx_multiton.cc
    ${sdk_src}/sdk_core.cc
    ${sdk_src}/sdk_worker.cc
    ${sdk_src}/envelope_shelf.cc
    ${sdk_src}/local_store.cc
    ${sdk_src}/local_index.cc
    ${sdk_src}/ops_category.cc)
  target_include_directories(cirrola_v8_biz_tsan_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${sdk_src})
  target_link_libraries(cirrola_v8_biz_tsan_tests PRIVATE cirrola_lite_proto cirrolasdk_toolkit SQLite::SQLite3
                        testing_gtest_main Threads::Threads)
  target_compile_options(cirrola_v8_biz_tsan_tests PRIVATE -fsanitize=thread -g -O1)
  target_link_options(cirrola_v8_biz_tsan_tests PRIVATE -fsanitize=thread)
  add_test(NAME cirrola_v8_biz_tsan COMMAND cirrola_v8_biz_tsan_tests)
  set_tests_properties(cirrola_v8_biz_tsan PROPERTIES
    LABELS tsan
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
endif()
