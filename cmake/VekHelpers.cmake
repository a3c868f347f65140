# vek_library(<name> [LIBS <libs...>])
# One static library of the current folder: every .cpp file in it (not in subfolders).
function(vek_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# vek_test_code(<target>): a target made of test code only. It is compiled without optimisation:
# most of a test file's compile time is the optimiser working on assertion macros, and the code
# under test keeps the optimisation of the libraries it lives in.
function(vek_test_code target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# vek_tests(LIBS <libs...>)
# The GoogleTest suites of the current test folder: *_test.cpp are `unit`, *_e2e_test.cpp are
# `e2e`, *_slow_test.cpp are `slow`. Each kind is one executable; every test case is one ctest
# test. The shared test main gives each executable its own VEK_HOME and a scripted answerer.
function(vek_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  include(GoogleTest)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" stem ${rel})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB e2e CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_e2e_test.cpp)
  file(GLOB slow CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_slow_test.cpp)
  set(unit ${all})
  if(e2e OR slow)
    list(REMOVE_ITEM unit ${e2e} ${slow})
  endif()
  foreach(kind unit e2e slow)
    if(${kind})
      set(exe ${stem}_${kind}_tests)
      add_executable(${exe} ${${kind}})
      target_link_libraries(${exe} PRIVATE ${ARG_LIBS} vek_test_support)
      vek_test_code(${exe})
      gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${kind})
    endif()
  endforeach()
endfunction()

# vek_subdirectories(): add every direct subfolder that has a CMakeLists.txt, in name order.
macro(vek_subdirectories)
  file(GLOB _vek_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vek_children)
  foreach(_vek_child IN LISTS _vek_children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vek_child}/CMakeLists.txt)
      add_subdirectory(${_vek_child})
    endif()
  endforeach()
endmacro()
