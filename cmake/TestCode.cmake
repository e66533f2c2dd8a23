# quarnel_test_code_flags(<dir>): every target defined in a tests/ folder under <dir> compiles
# with -O1 -g1 in the optimised configurations (header checks excepted).
function(quarnel_test_code_flags dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quarnel_test_code_flags(${sub})
  endforeach()
  get_filename_component(leaf ${dir} NAME)
  if(NOT leaf STREQUAL "tests")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # The header checks (quarnel_header_check) keep their own flags.
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT target MATCHES "_headers$")
      target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
    endif()
  endforeach()
endfunction()
