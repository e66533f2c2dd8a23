# quarnel_fuzz_target(NAME SOURCES source... LIBRARIES library... [CORPUS path...])
# A libFuzzer target: made only with clang when its fuzzer runtime links (checked once, cached as
# QUARNEL_HAVE_LIBFUZZER), nothing otherwise. For coverage of the code it links, configure with
# CMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link, as CI's fuzz tree does.
#
# With CORPUS (files, or folders of files: the target's seed corpus) and the tests built, any
# compiler also makes NAME-replay, the same sources with a main of its own (cmake/FuzzReplay.cpp)
# that runs every input of the corpus once, and the test fuzz-corpus.NAME that runs it: an input
# that once was a finding stays in the suites, under the sanitizers in the asan preset.
include_guard(GLOBAL)

function(quarnel_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "" "SOURCES;LIBRARIES;CORPUS")
  if(FUZZ_CORPUS AND QUARNEL_TESTS AND NOT WIN32)
    # The replay's main is the same for every target: compiled once, as the tests' own code is
    # (quarnel_test_targets_elsewhere, cmake/TestCode.cmake).
    if(NOT TARGET quarnel_fuzz_replay_main)
      add_library(quarnel_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/FuzzReplay.cpp)
      quarnel_warnings(quarnel_fuzz_replay_main)
    endif()
    add_executable(${name}-replay ${FUZZ_SOURCES} $<TARGET_OBJECTS:quarnel_fuzz_replay_main>)
    target_link_libraries(${name}-replay PRIVATE ${FUZZ_LIBRARIES})
    quarnel_warnings(${name}-replay)
    add_test(NAME fuzz-corpus.${name} COMMAND ${name}-replay ${FUZZ_CORPUS})
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
    QUARNEL_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT QUARNEL_HAVE_LIBFUZZER)
    message(STATUS "libFuzzer not available with ${CMAKE_CXX_COMPILER}: no ${name}")
    return()
  endif()
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  quarnel_warnings(${name})
endfunction()
