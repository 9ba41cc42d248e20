# Fuzz targets of the readers of files and messages that any local program can
# write (host build with -DQUORV_FUZZ=ON; the test command builds them in
# build/host). Each is also a test of that build, labelled fuzz, that fuzzes
# a fixed number of inputs from the target's seeds (cmake/fuzz-run.cmake). Run
# one for longer as:
#   build/host/<folder>/<target> -max_total_time=300 <corpus folder> <its seeds>
# clang 14 cannot compile std::expected from this libstdc++, so GCC instruments
# the code (trace-pc, trace-cmp); canal/fuzz/coverage_counters.cpp hands the
# trace-pc calls to libFuzzer, whose runtime comes from clang's (libclang-rt-14-dev), and
# journal/fuzz/float_compares.cpp answers the double comparisons GCC traces,
# for which libFuzzer has no callback.
file(GLOB QUORV_LIBFUZZER /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
if(QUORV_LIBFUZZER)
  list(GET QUORV_LIBFUZZER 0 QUORV_LIBFUZZER)
elseif(QUORV_FUZZ AND NOT WIN32)
  message(FATAL_ERROR "libFuzzer runtime not found (Debian: libclang-rt-14-dev; scripts/setup.sh installs it)")
endif()
set(QUORV_FUZZ_RUN ${CMAKE_CURRENT_LIST_DIR}/fuzz-run.cmake)
# Inputs each target's test runs, its seeds among them: a count rather than a
# time, so that a busy machine does not shrink the test to a few dozen inputs.
set(QUORV_FUZZ_RUNS 2000)

# quorv_fuzz_target(<name> [HARNESS <file in this folder>] [SEEDS <folder in this folder>]
#                   INSTRUMENTED <sources from the project's root> [LIBS <libraries>]):
# the harness defaults to <name>.cpp, the seeds to seeds/<name>.
function(quorv_fuzz_target name)
  if(NOT QUORV_LIBFUZZER)
    return()
  endif()
  cmake_parse_arguments(ARG "" "HARNESS;SEEDS" "INSTRUMENTED;LIBS" ${ARGN})
  if(NOT ARG_HARNESS)
    set(ARG_HARNESS ${name}.cpp)
  endif()
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS seeds/${name})
  endif()
  set(instrumented ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_HARNESS})
  foreach(src IN LISTS ARG_INSTRUMENTED)
    list(APPEND instrumented ${PROJECT_SOURCE_DIR}/${src})
  endforeach()
  add_executable(${name} ${instrumented} ${PROJECT_SOURCE_DIR}/canal/fuzz/coverage_counters.cpp
                         ${PROJECT_SOURCE_DIR}/journal/fuzz/float_compares.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # -O1 -g1 compile in half the time of the build's -O2 -g, and the sanitizers'
  # reports keep their line numbers.
  set_source_files_properties(${instrumented} TARGET_DIRECTORY ${name} PROPERTIES COMPILE_OPTIONS
    "-O1;-g1;-fsanitize-coverage=trace-pc,trace-cmp;-fsanitize=address,undefined;-fno-sanitize-recover=undefined")
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  # Our trace-pc callback stands before the runtime's retired one.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${QUORV_LIBFUZZER} -Wl,--allow-multiple-definition pthread)

  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -D FUZZER=$<TARGET_FILE:${name}> -D SEEDS=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS}
                   -D WORK=${CMAKE_CURRENT_BINARY_DIR}/${name}-run -D RUNS=${QUORV_FUZZ_RUNS} -P ${QUORV_FUZZ_RUN})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
