# Fuzz targets of the readers of files and messages that any local program can
# write (host build with -DQUORV_FUZZ=ON). Run each as:
#   build/<you>-fuzz/<folder>/<target> -max_total_time=300 <corpus folder> <folder>/seeds[/<target>]
# clang 14 cannot compile std::expected from this libstdc++, so GCC instruments
# the code (trace-pc, trace-cmp); canal/fuzz/coverage_counters.cpp hands the
# trace-pc calls to libFuzzer, whose runtime comes from the installed clang, and
# journal/fuzz/float_compares.cpp answers the double comparisons GCC traces,
# for which libFuzzer has no callback.
file(GLOB QUORV_LIBFUZZER /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
if(QUORV_LIBFUZZER)
  list(GET QUORV_LIBFUZZER 0 QUORV_LIBFUZZER)
elseif(QUORV_FUZZ AND NOT WIN32)
  message(WARNING "libFuzzer runtime not found: the fuzz targets are not built")
endif()

# quorv_fuzz_target(<name> [HARNESS <file in this folder>] INSTRUMENTED <sources from the project's root>
#                   [LIBS <libraries>]): the harness defaults to <name>.cpp.
function(quorv_fuzz_target name)
  if(NOT QUORV_LIBFUZZER)
    return()
  endif()
  cmake_parse_arguments(ARG "" "HARNESS" "INSTRUMENTED;LIBS" ${ARGN})
  if(NOT ARG_HARNESS)
    set(ARG_HARNESS ${name}.cpp)
  endif()
  set(instrumented ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_HARNESS})
  foreach(src IN LISTS ARG_INSTRUMENTED)
    list(APPEND instrumented ${PROJECT_SOURCE_DIR}/${src})
  endforeach()
  add_executable(${name} ${instrumented} ${PROJECT_SOURCE_DIR}/canal/fuzz/coverage_counters.cpp
                         ${PROJECT_SOURCE_DIR}/journal/fuzz/float_compares.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_source_files_properties(${instrumented} TARGET_DIRECTORY ${name} PROPERTIES COMPILE_OPTIONS
    "-fsanitize-coverage=trace-pc,trace-cmp;-fsanitize=address,undefined;-fno-sanitize-recover=undefined")
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  # Our trace-pc callback stands before the runtime's retired one.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${QUORV_LIBFUZZER} -Wl,--allow-multiple-definition pthread)
endfunction()
