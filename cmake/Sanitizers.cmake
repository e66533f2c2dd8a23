# The sanitizer build (QUARNEL_SANITIZE): AddressSanitizer and UndefinedBehaviorSanitizer on every
# target, each finding fatal, with frame pointers for the reports' stacks.
#
# In the Debug configuration the plugin and what the validator runs it in (the SDK's platform
# library, the plugin, the sample plugin, the cli library, the host model, the recording host and
# the validator with its contract level) compile at -O1, keeping the configuration's -g, and so
# does the simulator's traffic step: under the sanitizers at -O0 the validator's runs were most of
# the suite's time and the traffic step most of the traffic tests', and -O1 is the level the
# sanitizers are made to run at (every access is still instrumented, and a report keeps its
# functions, files and lines). The rest of the simulator and the benchmarks stay at -O0: at -O1
# they would take longer to compile than their tests would save. The tests' own code
# (cmake/TestCode.cmake) stays at -O0 too, where its test bodies compile fastest.
include_guard(GLOBAL)

if(QUARNEL_SANITIZE)
  set(_quarnel_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_quarnel_san})
  add_link_options(${_quarnel_san})

  set(quarnel_sanitizer_optimised_dirs sdk platform plugin examples/sample hosts/cli
      hosts/hostmodel hosts/recording hosts/validator)
  set(quarnel_sanitizer_optimised_sources hosts/simulator/core/Traffic.cpp)
  set(_quarnel_sanitizer_level "$<$<CONFIG:Debug>:-O1>")

  # Run at the end of the top-level CMakeLists.txt, when every target is defined and
  # cmake/TestCode.cmake (quarnel_targets_under) is included.
  function(quarnel_sanitizer_optimise)
    set(dirs)
    foreach(dir IN LISTS quarnel_sanitizer_optimised_dirs)
      if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
        list(APPEND dirs ${PROJECT_SOURCE_DIR}/${dir})
      endif()
    endforeach()
    quarnel_targets_under(targets tests ${dirs})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # The header checks make no code.
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
         AND NOT target MATCHES "_headers$"
         AND NOT target IN_LIST tests)
        target_compile_options(${target} PRIVATE ${_quarnel_sanitizer_level})
      endif()
    endforeach()
    if(TARGET quarnel_simulator)
      foreach(source IN LISTS quarnel_sanitizer_optimised_sources)
        set_property(SOURCE ${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY quarnel_simulator
                     APPEND PROPERTY COMPILE_OPTIONS ${_quarnel_sanitizer_level})
      endforeach()
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quarnel_sanitizer_optimise)
endif()
