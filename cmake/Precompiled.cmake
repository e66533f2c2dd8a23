# quarnel_precompiled_headers(<dir>): the standard library headers our sources use most and
# GoogleTest are parsed once per build into a precompiled header that the test programs under
# <dir> share (REUSE_FROM quarnel_pch_tests), instead of once per translation unit. Its owner is
# compiled as the test programs are (an executable's code, with quarnel_test_code_options of
# cmake/TestCode.cmake, which is included first): the compiler refuses a precompiled header made
# with other code-generation flags, and -Winvalid-pch makes that an error.
# The test plugins (the shared libraries and modules of the tests/ folders: the validator's broken
# plugin builds, the misbehaving and lamp plugins) share a second one, of the standard headers
# that the plugin's side includes (quarnel_pch_plugin_standard, a smaller header that loads
# faster), made as their position-independent code is (quarnel_pch_test_plugins): each is one or
# two sources, most of whose time was reading the standard library, and its machine code is the
# same with the header as without.
# The libraries and programs take none: with one, GCC 12 loses the system-header mark of the
# standard library's inlined code and reports it under -Warray-bounds at -O2. The header checks
# take none either (each header must compile alone).
include_guard(GLOBAL)

# The test plugins' standard headers: those that the plugin's sources, the SDK's headers and the
# test plugins include.
set(quarnel_pch_plugin_standard
  <algorithm> <array> <compare> <cstddef> <cstdint> <cstdio> <cstdlib> <exception> <fstream>
  <functional> <iterator> <memory> <optional> <set> <span> <sstream> <stdexcept> <string>
  <string_view> <type_traits> <utility> <vector>)

# The test programs' standard headers: the test plugins' and the others that the hosts and their
# tests include.
set(quarnel_pch_standard ${quarnel_pch_plugin_standard}
  <atomic> <bit> <cctype> <cerrno> <charconv> <chrono> <cmath> <cstring> <ctime> <deque>
  <filesystem> <limits> <map> <mutex> <new> <numbers> <ostream> <system_error> <thread> <tuple>
  <unordered_set> <variant>)

function(quarnel_pch_owners)
  set(stub ${CMAKE_BINARY_DIR}/precompiled/stub.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The precompiled headers' owner: no code of its own.\n")
  if(QUARNEL_TESTS)
    find_package(GTest REQUIRED)
    add_library(quarnel_pch_tests OBJECT ${stub})
    # Compiled as an executable's code is.
    set_target_properties(quarnel_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(quarnel_pch_tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
      ${quarnel_test_code_options})
    target_link_libraries(quarnel_pch_tests PRIVATE GTest::gtest)
    quarnel_warnings(quarnel_pch_tests)
    target_precompile_headers(quarnel_pch_tests PRIVATE ${quarnel_pch_standard} <gtest/gtest.h>)
  endif()
endfunction()

# The test plugins' owner, made when the build has a test plugin (the Windows build has none).
function(quarnel_pch_test_plugins_owner)
  if(TARGET quarnel_pch_test_plugins)
    return()
  endif()
  add_library(quarnel_pch_test_plugins OBJECT ${CMAKE_BINARY_DIR}/precompiled/stub.cpp)
  # Compiled as a shared library's code is (the build's POSITION_INDEPENDENT_CODE).
  target_compile_options(quarnel_pch_test_plugins PRIVATE ${quarnel_test_code_options})
  quarnel_warnings(quarnel_pch_test_plugins)
  target_precompile_headers(quarnel_pch_test_plugins PRIVATE ${quarnel_pch_plugin_standard})
endfunction()

function(quarnel_pch_uses target is_test)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT is_test)
    return()
  endif()
  if(type STREQUAL "EXECUTABLE" AND TARGET quarnel_pch_tests)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM quarnel_pch_tests)
  elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    quarnel_pch_test_plugins_owner()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM
                                               quarnel_pch_test_plugins)
  endif()
endfunction()

# Run after cmake/TestCode.cmake is included (quarnel_targets_under).
function(quarnel_precompiled_headers dir)
  quarnel_targets_under(targets tests ${dir})
  foreach(target IN LISTS targets)
    if(target MATCHES "^quarnel_pch_")
      continue()
    endif()
    set(is_test OFF)
    if(target IN_LIST tests)
      set(is_test ON)
    endif()
    quarnel_pch_uses(${target} ${is_test})
  endforeach()
endfunction()
