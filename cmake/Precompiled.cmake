# quarnel_precompiled_headers(<dir>): the standard library headers our sources use most, and
# GoogleTest for the test programs, are parsed once per build into a precompiled header that the
# targets under <dir> share (REUSE_FROM), instead of once per translation unit. Two owners make
# them, each compiled as its users are (GCC and clang refuse a precompiled header made with other
# code-generation flags, and -Winvalid-pch makes that an error):
#   quarnel_pch_code   the libraries (position-independent code, the build's own optimisation)
#   quarnel_pch_tests  the test programs (executables, the tests' -O1 -g1 of cmake/TestCode.cmake)
# Left out, with their own flags and nothing included ahead of their sources: the header checks
# (each header must compile alone), the plugin, the platform library and the sample plugin with
# the plugin's broken builds (what a host loads, and what the benchmarks measure), the
# benchmarks, and programs other than the tests (few sources each).
include_guard(GLOBAL)

set(quarnel_pch_standard
  <algorithm> <array> <atomic> <bit> <cctype> <cerrno> <charconv> <chrono> <cmath> <compare>
  <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <ctime> <deque> <exception> <filesystem>
  <fstream> <functional> <iterator> <limits> <map> <memory> <mutex> <new> <numbers> <optional>
  <ostream> <set> <span> <sstream> <stdexcept> <string> <string_view> <system_error> <thread>
  <tuple> <type_traits> <unordered_set> <utility> <variant> <vector>)

# Targets that keep their own compile exactly (see above), by name.
set(quarnel_pch_excluded
  "^(QuarnelPlugin|QuarnelPluginObjects|QuarnelPluginBroken.*|VxPluginCore|SamplePlugin)$"
  "^quarnel[-_]bench" "_headers$")

function(quarnel_pch_owners)
  set(stub ${CMAKE_BINARY_DIR}/precompiled/stub.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The precompiled headers' owner: no code of its own.\n")
  add_library(quarnel_pch_code OBJECT ${stub})
  quarnel_warnings(quarnel_pch_code)
  target_precompile_headers(quarnel_pch_code PRIVATE ${quarnel_pch_standard})
  if(QUARNEL_TESTS)
    find_package(GTest REQUIRED)
    add_library(quarnel_pch_tests OBJECT ${stub})
    # Compiled as an executable's code is.
    set_target_properties(quarnel_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(quarnel_pch_tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
      "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
    target_link_libraries(quarnel_pch_tests PRIVATE GTest::gtest)
    quarnel_warnings(quarnel_pch_tests)
    target_precompile_headers(quarnel_pch_tests PRIVATE ${quarnel_pch_standard} <gtest/gtest.h>)
  endif()
endfunction()

function(quarnel_pch_uses target is_test)
  foreach(pattern IN LISTS quarnel_pch_excluded)
    if(target MATCHES "${pattern}")
      return()
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  if(is_test AND type STREQUAL "EXECUTABLE" AND TARGET quarnel_pch_tests)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM quarnel_pch_tests)
  endif()
endfunction()

function(quarnel_precompiled_headers dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quarnel_precompiled_headers(${sub})
  endforeach()
  get_filename_component(leaf ${dir} NAME)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(target MATCHES "^quarnel_pch_")
      continue()
    endif()
    set(is_test OFF)
    if(leaf STREQUAL "tests" OR target IN_LIST quarnel_test_targets_elsewhere)
      set(is_test ON)
    endif()
    quarnel_pch_uses(${target} ${is_test})
  endforeach()
endfunction()
