# quarnel_header_check(<name> LINK <library>... HEADERS <header>...): every header compiles on its
# own. Each gets a source of its own that includes only it, compiled with what the libraries give
# their users (include roots, definitions, dependencies) and our warnings, into the object
# library <name>, which is part of every build. The check is that each header compiles alone: no
# code is made from them, so they are only parsed (cmake/SyntaxOnly.sh runs each compile with
# -fsyntax-only and leaves an empty object), without optimisation or debug information.
function(quarnel_header_check name)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "" "LINK;HEADERS")
  set(sources)
  foreach(header IN LISTS check_HEADERS)
    get_filename_component(absolute "${header}" ABSOLUTE)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${absolute}")
    string(MAKE_C_IDENTIFIER "${relative}" id)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/header_check/${id}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${absolute}\"\n")
    list(APPEND sources "${source}")
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PRIVATE ${check_LINK})
  quarnel_warnings(${name})
  target_compile_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O0;-g0>")
  set_target_properties(${name} PROPERTIES
    CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/SyntaxOnly.sh)
endfunction()
