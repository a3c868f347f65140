# Unity builds: a target's sources are compiled VEK_UNITY_BATCH at a time in one translation unit,
# so the headers they share are parsed and instantiated once per batch, not once per file. The
# batch stays small so that touching one file recompiles only a few others. 0 turns it off.
# A file that cannot share a unit opts out in its folder's CMakeLists.txt:
#   set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and a whole target with NO_UNITY.
set(VEK_UNITY_BATCH 8 CACHE STRING "Sources per unity translation unit (0: no unity build)")

# vek_unity(<target> [batch]): `batch` sources a unit instead of VEK_UNITY_BATCH (still none
# when VEK_UNITY_BATCH is 0).
function(vek_unity target)
  set(batch ${VEK_UNITY_BATCH})
  if(ARGC GREATER 1 AND VEK_UNITY_BATCH GREATER 0)
    set(batch ${ARGV1})
  endif()
  if(batch GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # The warning holds a type of a file's anonymous namespace to be that file's own; in a unit
    # that includes several files (a test fixture and its tests) it no longer can tell. clang has
    # no such warning and would warn about the option instead.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Precompiled headers of the test code: GoogleTest and the standard headers nearly every test
# includes, compiled once with the test support library and reused by every test program (they
# share its compile options). Off with VEK_PCH=OFF.
# Not with clang by default: its header is passed by absolute path behind -Xclang, which the
# compiler cache does not make relative, so no test unit of one clone would hit another's entries.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(VEK_PCH "Precompile the heavy headers of the test programs" OFF)
else()
  option(VEK_PCH "Precompile the heavy headers of the test programs" ON)
endif()
set(VEK_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <map> <functional> <algorithm>
  <atomic> <mutex> <thread> <chrono> <filesystem> <cstring> <cstdint>)

# vek_library(<name> [NO_UNITY] [LIBS <libs...>])
# One static library of the current folder: every .cpp file in it (not in subfolders).
function(vek_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    if(NOT ARG_NO_UNITY)
      vek_unity(${name})
    endif()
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
# The test support library also precompiles the test headers, which the test programs reuse.
# -pthread everywhere: some libraries pass it on, and the header must be compiled as it is used.
function(vek_test_code target)
  target_compile_options(${target} PRIVATE -O0 -pthread)
  if(VEK_PCH AND target STREQUAL "vek_test_support")
    target_precompile_headers(${target} PRIVATE ${VEK_TEST_PCH_HEADERS})
    # clang stamps its precompiled header with the time it was made, which the compiler cache
    # cannot take for a result of the sources.
    target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  endif()
endfunction()

# vek_unit_shards(<exe> <sources...>): the unit program as one ctest test per shard of
# VEK_UNIT_SHARD_FILES source files, GoogleTest's own sharding splitting the cases. A shard prints
# only its failures.
set(VEK_UNIT_SHARD_FILES 8 CACHE STRING "Unit test files per ctest shard of a unit program")

function(vek_unit_shards exe)
  list(LENGTH ARGN files)
  math(EXPR shards "(${files} + ${VEK_UNIT_SHARD_FILES} - 1) / ${VEK_UNIT_SHARD_FILES}")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${exe}/${number}of${shards})
    add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
      LABELS unit
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# vek_tests([NO_UNITY] [UNITY_BATCH <n>] [E2E_LOCK <name>] LIBS <libs...>)
# The GoogleTest suites of the current test folder: *_test.cpp are `unit`, *_e2e_test.cpp are
# `e2e`, *_slow_test.cpp are `slow`. Each kind is one executable. Every e2e and slow case is one
# ctest test; the unit program runs as a few GoogleTest shards (one ctest test each), since a unit
# case costs far less than starting its process (more so under the sanitizers). Run one unit case
# with the program's --gtest_filter. The shared test main gives each process its own VEK_HOME and
# a scripted answerer.
# UNITY_BATCH: sources a unity unit of the folder's programs, where their files can share one
# (no helper of one file's anonymous namespace named like another's). Most of a test unit's
# time is the front end on the same heavy headers, so fewer, larger units cost less in all.
# E2E_LOCK: the e2e cases run one at a time (ctest's resource lock; waiting does not count
# against a case's time-out).
function(vek_tests)
  cmake_parse_arguments(ARG "NO_UNITY" "E2E_LOCK;UNITY_BATCH" "LIBS" ${ARGN})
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
      if(VEK_PCH)
        target_precompile_headers(${exe} REUSE_FROM vek_test_support)
      endif()
      if(NOT ARG_NO_UNITY)
        vek_unity(${exe} ${ARG_UNITY_BATCH})
      endif()
      # ctest starts the costliest first. A clean clone has no timings of its own, so the
      # one-at-a-time e2e cases and the slow ones would otherwise trail the run on one core.
      set(properties LABELS ${kind})
      if(kind STREQUAL "e2e" AND ARG_E2E_LOCK)
        list(APPEND properties RESOURCE_LOCK ${ARG_E2E_LOCK} COST 100)
      elseif(kind STREQUAL "slow")
        list(APPEND properties COST 50)
      elseif(kind STREQUAL "e2e")
        list(APPEND properties COST 10)
      endif()
      if(kind STREQUAL "unit")
        vek_unit_shards(${exe} ${${kind}})
      else()
        gtest_discover_tests(${exe}
          DISCOVERY_MODE PRE_TEST
          DISCOVERY_TIMEOUT 60
          PROPERTIES ${properties})
      endif()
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
