# One fuzz target's test: a fixed number of inputs fuzzed from its committed seeds.
#   cmake -D FUZZER=<program> -D SEEDS=<folder> -D WORK=<folder> -D RUNS=<n> -P fuzz-run.cmake
# The inputs it finds go to WORK, emptied first, never to the seeds; with its
# random seed fixed and a count of inputs rather than a time, every run tries
# the same inputs in the same order however busy the machine, so a failure is
# the target's and shows again. The files a target writes go to WORK too (its
# temporary folder).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK} ${FUZZER} -seed=1 -runs=${RUNS} -timeout=60 -artifact_prefix=${WORK}/
                        ${WORK}/corpus ${SEEDS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/leak-* ${WORK}/timeout-* ${WORK}/oom-*)
  message(FATAL_ERROR "${FUZZER} failed (${result}) on: ${found}")
endif()
