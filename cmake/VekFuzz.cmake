# vek_fuzz_target(<name> LIBS <libs...>)
# One fuzz target: tests/fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput and its seeds lie in
# tests/fuzz/corpus/<name>/. With VEK_FUZZ (clang) it becomes a libFuzzer program; otherwise it is
# linked with the replay main, which feeds every seed once, and runs as a ctest test labelled
# `fuzz`, so every ordinary and sanitizer build replays the corpus.
option(VEK_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)

if(VEK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEK_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage feedback in every library the targets link; the fuzzer's main only in the targets.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Every target, so that one build command makes them all and nothing else.
if(NOT TARGET vek_fuzz_targets)
  add_custom_target(vek_fuzz_targets)
endif()

function(vek_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(exe ${name}_fuzz)
  if(VEK_FUZZ)
    add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    # The replay main is compiled once for all targets; the harness, like test code, without
    # optimisation (the code it drives keeps the optimisation of its libraries).
    if(NOT TARGET vek_fuzz_replay_main)
      add_library(vek_fuzz_replay_main STATIC ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
    endif()
    add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp)
    target_compile_options(${exe} PRIVATE -O0)
    target_link_libraries(${exe} PRIVATE vek_fuzz_replay_main)
    add_test(NAME fuzz.${name} COMMAND ${exe} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} vek_fuzz_support)
  add_dependencies(vek_fuzz_targets ${exe})
endfunction()
