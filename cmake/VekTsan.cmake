# The thread-sanitizer run (`make tsan`): the test files of the suites that start threads, built
# into programs of their own that nothing else builds (target `vek_tsan_tests`), so the build
# compiles only those files and the libraries they link. tsan-tests.txt in the build folder lists
# the programs, one a line.

add_custom_target(vek_tsan_tests)
set_property(GLOBAL PROPERTY VEK_TSAN_LINES "")

# vek_tsan_suite(<name> FILES <files under tests/...> LIBS <libs...>)
function(vek_tsan_suite name)
  cmake_parse_arguments(ARG "" "" "FILES;LIBS" ${ARGN})
  set(exe tsan_${name}_tests)
  list(TRANSFORM ARG_FILES PREPEND ${CMAKE_SOURCE_DIR}/tests/)
  add_executable(${exe} EXCLUDE_FROM_ALL ${ARG_FILES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} vek_test_support)
  # The controller aborts when called with no host; its test programs install a fresh one per test.
  if("vek_controller" IN_LIST ARG_LIBS)
    target_link_libraries(${exe} PRIVATE vek_controller_test_host_reset)
  endif()
  # So does the map, reached from the shell, the dialogs and the controller.
  if("vek_app" IN_LIST ARG_LIBS OR "vek_dialogs" IN_LIST ARG_LIBS OR "vek_controller" IN_LIST ARG_LIBS)
    target_link_libraries(${exe} PRIVATE vek_app_test_host_reset)
  endif()
  # The test code itself without optimisation, as in the other test programs: the optimiser on
  # the assertion macros is most of a test file's compile time, and the code under test keeps the
  # libraries' own level. Not in unity units: a suite's files come from several programs' batches
  # and would meet names they never met there.
  vek_test_code(${exe})
  if(VEK_PCH)
    target_precompile_headers(${exe} REUSE_FROM vek_test_support)
  endif()
  add_dependencies(vek_tsan_tests ${exe})
  set_property(GLOBAL APPEND_STRING PROPERTY VEK_TSAN_LINES "$<TARGET_FILE:${exe}>\n")
endfunction()

vek_tsan_suite(platform_thread
  FILES platform/thread/handle_test.cpp platform/thread/message_loop_test.cpp platform/thread/sync_test.cpp
        platform/thread/win_thread_test.cpp platform/nspr/lock_test.cpp platform/nspr/thread_test.cpp
  LIBS vek_plat_thread vek_plat_nspr)
vek_tsan_suite(platform_ui
  FILES platform/ui/window_test.cpp platform/ui/answerer_test.cpp
  LIBS vek_plat_ui)
vek_tsan_suite(dialogs_login
  FILES dialogs/login_flow_e2e_test.cpp
  LIBS vek_dialogs vek_groups vek_test_service)
vek_tsan_suite(http
  FILES platform/http/http_test.cpp platform/http/http_e2e_test.cpp
  LIBS vek_plat_http vek_plat_thread vek_test_service)
vek_tsan_suite(d3d8_device
  FILES platform/d3d8/device_test.cpp platform/d3d8/device_gl_test.cpp
  LIBS vek_plat_d3d8)
vek_tsan_suite(events
  FILES events/hl_events_mgr_test.cpp events/stats_harvester_test.cpp events/vek_event_mgr_test.cpp
        events/stats_manager_test.cpp
  LIBS vek_events)
vek_tsan_suite(caches
  FILES net/file_cache_e2e_test.cpp net/file_downloader_e2e_test.cpp core/global_locks_test.cpp
  LIBS vek_net vek_test_service)
vek_tsan_suite(platform_gecko_process
  FILES platform/gecko/engine_process_e2e_test.cpp
  LIBS vek_plat_gecko)
vek_tsan_suite(renderer_host
  FILES renderer_host/browser_monitor_test.cpp
  LIBS vek_renderer_host)
vek_tsan_suite(groups_connection
  FILES groups/group_packets_mgr_e2e_test.cpp
  LIBS vek_groups vek_test_service)
vek_tsan_suite(groups_session
  FILES groups/groups_session_e2e_test.cpp
  LIBS vek_groups vek_test_service)

vek_tsan_suite(webview
  FILES webview/vekc_client_test.cpp webview/suspend_test.cpp webview/heartbeat_e2e_test.cpp
        webview/renderers_e2e_test.cpp webview/bridge_renderers_e2e_test.cpp webview/webview_spawner_test.cpp
        webview/webview_e2e_test.cpp city/generator_manager_test.cpp
  LIBS vek_webview vek_city)
add_dependencies(tsan_webview_tests fake_renderer fake_webview)

vek_tsan_suite(city_error_box
  FILES city/error_box_test.cpp
  LIBS vek_city)
vek_tsan_suite(remote_control
  FILES remote_control/component_test.cpp remote_control/lumo_mozilla_test.cpp
  LIBS vek_remote_control)
vek_tsan_suite(app_splash
  FILES app/splash_test.cpp app/splash_slow_test.cpp
  LIBS vek_app)
vek_tsan_suite(app_shell
  FILES app/app_test.cpp
  LIBS vek_app)

vek_tsan_suite(city_workers
  FILES city/city_workers_test.cpp city/page_slots_test.cpp city/page_pipeline_gl_test.cpp
        city/city3d_test.cpp city/reply_documents_test.cpp
  LIBS vek_city)
vek_tsan_suite(controller_universe
  FILES controller/universe_request_e2e_test.cpp
  LIBS vek_controller vek_groups vek_test_service vek_test_resource_server)
vek_tsan_suite(program_sample_login
  FILES program/sample_login_e2e_test.cpp
  LIBS vek_net vek_test_service)

vek_tsan_suite(controller_comm_layer
  FILES controller/comm_layer_e2e_test.cpp
  LIBS vek_controller vek_groups vek_test_service vek_test_resource_server)

vek_tsan_suite(city_parse_lock
  FILES city/city_parse_lock_test.cpp
  LIBS vek_city)

vek_tsan_suite(app_menu_hooks
  FILES app/menu_hooks_test.cpp
  LIBS vek_app)

vek_tsan_suite(city_video
  FILES city/media_players_test.cpp city/video_play_thread_test.cpp city/background_music_test.cpp
        city/video_download_manager_test.cpp city/video_threads_e2e_test.cpp
  LIBS vek_city vek_test_service)

vek_tsan_suite(city_resource_loader
  FILES city/city_resource_loader_test.cpp
  LIBS vek_city)

vek_tsan_suite(city_scene
  FILES city/city_scene_gl_test.cpp city/city_scene_pages_test.cpp
  LIBS vek_city)

vek_tsan_suite(app_main_dialogs
  FILES app/main_dialogs_e2e_test.cpp
  LIBS vek_app)

vek_tsan_suite(program_first_light
  FILES program/first_light_e2e_test.cpp
  LIBS vek_plat_image vek_test_service X11 Xtst)

vek_tsan_suite(city_video_quads
  FILES city/video_quad_manager_test.cpp
  LIBS vek_city)

vek_tsan_suite(controller_city_build
  FILES controller/city_build_gl_test.cpp
  LIBS vek_controller vek_groups)

vek_tsan_suite(city_resource_loader_request
  FILES city/city_resource_loader_request_test.cpp
  LIBS vek_city)

vek_tsan_suite(controller_city_load
  FILES controller/city_load_e2e_test.cpp
  LIBS vek_controller vek_groups vek_test_service vek_test_resource_server)

get_property(_vek_tsan_lines GLOBAL PROPERTY VEK_TSAN_LINES)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tsan-tests.txt CONTENT "${_vek_tsan_lines}")
