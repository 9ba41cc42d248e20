# Build rules shared by every folder.
#
# A source ending in _win.cpp (or a test ending in _win_test.cpp) calls Windows and
# is left out of the host build; a source ending in _host.cpp stands in for a
# Windows call in the host build only; everything else builds in both.

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000000)
  # Fully static: no MinGW runtime DLL is needed beside the programs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)

  # Programs run under Wine in a prefix that belongs to this build folder: wine-run
  # for people and scripts, wine-test-run for CTest.
  set(QUORV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-test-run.sh.in ${CMAKE_BINARY_DIR}/wine-test-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test-run)
endif()

if(QUORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# nlohmann-json is header-only; the cross build sees only its folder, never the
# host's whole /usr/include.
set(QUORV_JSON_INCLUDE ${CMAKE_BINARY_DIR}/_deps/include)
file(MAKE_DIRECTORY ${QUORV_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${QUORV_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(quorv_json INTERFACE)
target_include_directories(quorv_json SYSTEM INTERFACE ${QUORV_JSON_INCLUDE})

function(quorv_keep_sources out)
  set(kept)
  foreach(src IN LISTS ARGN)
    if(WIN32 AND src MATCHES "_host\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND src MATCHES "_win(_test)?\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${src})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# quorv_library(<name> SOURCES ... [DEPS ...])
function(quorv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  quorv_keep_sources(srcs ${ARG_SOURCES})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Every test's time bound only catches a hang, never a busy machine: the three
# suites run side by side with the builds, and the sanitizers' build of the
# substrate's tests, 200 s at load 16 to 45, went past 300 s beside three busy
# loops per core. A test that needs longer still says so beside it.
set(QUORV_HANG_BOUND 1200)

# quorv_tests(<name> [DEPS ...]): one test program from every *_test.cpp of the folder.
function(quorv_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXTRA" ${ARGN})
  file(GLOB candidates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  quorv_keep_sources(srcs ${candidates} ${ARG_EXTRA})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # The fixtures' folder is fixed at build time; a cross-built program reaches it under Wine through the drive
  # that maps the host's root.
  set(testdata ${CMAKE_CURRENT_SOURCE_DIR}/testdata)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(testdata "Z:${testdata}")
  endif()
  target_compile_definitions(${name} PRIVATE QUORV_TESTDATA_DIR="${testdata}")
  # Each test's start and end go to the log (shown only when the program
  # fails): a program that hangs shows which test it was in.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${QUORV_HANG_BOUND})
  # The tests' scratch folders go to a temporary folder of this build's own: the
  # builds whose tests run side by side (host and sanitizers) would otherwise
  # share the system's and overwrite each other's folders of the same name.
  if(NOT WIN32)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/test-tmp")
  endif()
endfunction()

# quorv_bench(<name> SOURCES ... DEPS ...): a Google Benchmark program (host build only).
function(quorv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
endfunction()

# quorv_shipped_program(<target>): a program that is installed keeps its debug
# information in <name>.debug beside it, linked by name, so a crash can still be
# read; the image itself carries none (Wine would read it all into private
# memory, and on Windows it is dead weight in every installation). Its sections
# start on page boundaries in the file, so Wine maps them from the file instead
# of copying them into private memory.
# The installed documents (licence, privacy, terms of sale, third-party
# licences) go beside each shipped program, as the console reads them there.
function(quorv_shipped_program target)
  target_link_options(${target} PRIVATE -Wl,--file-alignment=4096)
  file(GLOB documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/legal/*.txt)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${documents} $<TARGET_FILE_DIR:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
