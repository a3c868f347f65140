# The test programs of the suites that start threads, which the thread sanitizer build runs
# (`make tsan`): target `vek_tsan_tests` builds only them and what they link, and
# tsan-tests.txt in the build folder lists them, one program a line.
set(VEK_TSAN_TESTS
  platform_thread_unit_tests
  platform_ui_unit_tests
  platform_nspr_unit_tests
  platform_http_unit_tests
  platform_http_e2e_tests
  platform_d3d8_unit_tests
  events_unit_tests
  net_unit_tests)

add_custom_target(vek_tsan_tests)
set(_vek_tsan_lines "")
foreach(test IN LISTS VEK_TSAN_TESTS)
  if(TARGET ${test})
    add_dependencies(vek_tsan_tests ${test})
    string(APPEND _vek_tsan_lines "$<TARGET_FILE:${test}>\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tsan-tests.txt CONTENT "${_vek_tsan_lines}")
