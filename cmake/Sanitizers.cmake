# The sanitizer build (QUARNEL_SANITIZE): AddressSanitizer and UndefinedBehaviorSanitizer on every
# target, each finding fatal, with frame pointers for the reports' stacks.
#
# Its libraries and programs (everything but the tests' own code, cmake/TestCode.cmake) compile at
# -O1 in the Debug configuration, keeping the configuration's -g: under the sanitizers the
# validator, the recording host and the plugin at -O0 cost most of the suite's time, and -O1 is the
# level the sanitizers are made to run at (every access is still instrumented, and a report still
# has its functions, files and lines). The tests' own code stays at -O0, where its many test bodies
# compile fastest.
include_guard(GLOBAL)

if(QUARNEL_SANITIZE)
  set(_quarnel_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_quarnel_san})
  add_link_options(${_quarnel_san})

  # Run at the end of the top-level CMakeLists.txt, when every target is defined and
  # cmake/TestCode.cmake (quarnel_targets_under) is included.
  function(quarnel_sanitizer_optimise)
    quarnel_targets_under(targets tests ${PROJECT_SOURCE_DIR})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # The header checks make no code; the precompiled headers' owners are made as the tests are.
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
         AND NOT target MATCHES "_headers$"
         AND NOT target MATCHES "^quarnel_pch_"
         AND NOT target IN_LIST tests)
        target_compile_options(${target} PRIVATE "$<$<CONFIG:Debug>:-O1>")
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quarnel_sanitizer_optimise)
endif()
