# quarnel_header_check(<name> LINK <library>... HEADERS <header>...): every header compiles on its
# own. Each gets a source of its own that includes only it, compiled with what the libraries give
# their users (include roots, definitions, dependencies) and our warnings, into the object
# library <name>. The check is that each header compiles alone: no code is made from them, so they
# are only parsed (cmake/SyntaxOnly.sh runs each compile with -fsyntax-only and leaves an empty
# object), without optimisation or debug information.
#
# The checks are a lint, as clang-format and clang-tidy are: they make nothing the build or its
# tests use, so they are left out of `all` and built together by the target quarnel_header_checks,
# which scripts/lint builds in the default build (every header) and the windows build preset
# builds beside `all` (the PLATFORM checks, below).
#
# Which checks a build makes is QUARNEL_HEADER_CHECKS: `all` (the default preset), `platform`
# (only the checks marked PLATFORM, whose headers read differently on another target platform:
# the SDK's, with its Windows branches, and the Windows tests'; the windows preset) or `none`
# (the asan preset: the same compiler, headers and standard library as the default build, whose
# checks already parse every header; the sanitizers and NDEBUG do not change what a header must
# include).
set(QUARNEL_HEADER_CHECKS all CACHE STRING "Which headers the build compiles alone: all, platform or none")
set_property(CACHE QUARNEL_HEADER_CHECKS PROPERTY STRINGS all platform none)
if(NOT QUARNEL_HEADER_CHECKS MATCHES "^(all|platform|none)$")
  message(FATAL_ERROR "QUARNEL_HEADER_CHECKS is all, platform or none, not '${QUARNEL_HEADER_CHECKS}'")
endif()

# Every header check of the build; with QUARNEL_HEADER_CHECKS=none it builds nothing.
add_custom_target(quarnel_header_checks)

function(quarnel_header_check name)
  cmake_parse_arguments(PARSE_ARGV 1 check "PLATFORM" "" "LINK;HEADERS")
  if(QUARNEL_HEADER_CHECKS STREQUAL "none"
     OR (QUARNEL_HEADER_CHECKS STREQUAL "platform" AND NOT check_PLATFORM))
    return()
  endif()
  set(sources)
  foreach(header IN LISTS check_HEADERS)
    get_filename_component(absolute "${header}" ABSOLUTE)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${absolute}")
    string(MAKE_C_IDENTIFIER "${relative}" id)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/header_check/${id}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${absolute}\"\n")
    list(APPEND sources "${source}")
  endforeach()
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${sources})
  add_dependencies(quarnel_header_checks ${name})
  target_link_libraries(${name} PRIVATE ${check_LINK})
  quarnel_warnings(${name})
  target_compile_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O0;-g0>")
  set_target_properties(${name} PROPERTIES
    CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/SyntaxOnly.sh)
endfunction()
