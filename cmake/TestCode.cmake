# quarnel_test_code_flags(<dir>): every target defined in a tests/ folder under <dir> (and the
# test programs named in quarnel_test_targets_elsewhere) compiles
# with -O1 -g1 in the optimised configurations and -g1 in the sanitizer build
# (quarnel_test_code_options, header checks excepted), and the test sources
# grouped below are compiled a group to a translation unit (a unity build): most of a test
# source's compile time is the test framework's and the libraries' inline code, which a group
# compiles once. Only the sources named here are grouped, so that a source added later, whose
# file-local names may clash with another's, compiles on its own until it is put in a group.
set(quarnel_unity_groups_hostmodel_tests "DeliveryTest.cpp ImageCheckTest.cpp")
set(quarnel_unity_groups_cli_tests "NumbersTest.cpp OutputFileTest.cpp")
# The simulator's tests share most of their headers (the simulator's, its graphics', the host
# model's), so they are compiled in two groups of about equal time rather than many small ones:
# each group reads and instantiates them once, and two keep both jobs of a two-core build busy.
set(quarnel_unity_groups_simulator_tests
  "TrafficTest.cpp ScenarioTest.cpp RenderTest.cpp ProgramTest.cpp InputTest.cpp RibbonTest.cpp
   ViewTest.cpp RecorderTest.cpp RecordingTest.cpp ReportTest.cpp RunScriptTest.cpp
   GlyphBatchTest.cpp ScriptTest.cpp"
  "ScriptInputTest.cpp HostInputTest.cpp OutputTest.cpp TrafficOrderTest.cpp WindowTest.cpp
   ClockTest.cpp SummaryTest.cpp LayoutTest.cpp TelemetryTest.cpp FileWatchTest.cpp
   SeveralPluginsTest.cpp ReplayWindowTest.cpp PluginSetTest.cpp")
# The tests' own code's options: -O1 with line tables in the optimised configurations; in the
# sanitizer build (-O0) line tables too, for a tenth of its compile time: a sanitizer report or a
# failed test's backtrace still has every function, file and line, and the libraries the tests
# drive keep the build's full debug information. The test programs' precompiled header
# (cmake/Precompiled.cmake) is made with the same.
set(quarnel_test_code_options "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
if(QUARNEL_SANITIZE)
  list(APPEND quarnel_test_code_options "$<$<CONFIG:Debug>:-g1>")
endif()

# Test code defined outside a tests/ folder: test programs whose sources are in one, the hosts'
# test support library and the fuzz targets' corpus replay main (cmake/Fuzz.cmake).
set(quarnel_test_targets_elsewhere allocation_tests host_allocation_tests quarnel_test_support
  quarnel_fuzz_replay_main)
set(quarnel_unity_groups_end_to_end_tests "EndToEndTest.cpp HostFailureTest.cpp")
set(quarnel_unity_groups_host_allocation_tests
  "HostAllocationTest.cpp SimulatorAllocationTest.cpp")
set(quarnel_unity_groups_sample_plugin_tests "SamplePluginTest.cpp HostFailureTest.cpp")
set(quarnel_unity_groups_plugin_tests
  "HeldKeysTest.cpp DrivingInputsTest.cpp VehicleTrackingTest.cpp PluginObjectTest.cpp"
  "EntryPointsTest.cpp ControlModeTest.cpp OverlayTest.cpp FormReaderTest.cpp")

function(quarnel_unity_groups target)
  if(NOT DEFINED quarnel_unity_groups_${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(index 0)
  foreach(group IN LISTS quarnel_unity_groups_${target})
    separate_arguments(names UNIX_COMMAND "${group}")
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME)
      if(name IN_LIST names)
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                    PROPERTIES UNITY_GROUP ${target}_${index})
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# quarnel_targets_under(<all> <tests> <dir>...): into <all> every target defined in each <dir>
# and the folders below it, and into <tests> those of them that are test code: defined in a
# tests/ folder, or named in quarnel_test_targets_elsewhere. The build's other walks over its
# targets (cmake/DebugInfo.cmake, cmake/Precompiled.cmake) take them from here.
function(quarnel_targets_under all_out tests_out)
  set(all)
  set(tests)
  foreach(dir IN LISTS ARGN)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      quarnel_targets_under(below below_tests ${subdirs})
      list(APPEND all ${below})
      list(APPEND tests ${below_tests})
    endif()
    get_filename_component(leaf ${dir} NAME)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      list(APPEND all ${target})
      if(leaf STREQUAL "tests" OR target IN_LIST quarnel_test_targets_elsewhere)
        list(APPEND tests ${target})
      endif()
    endforeach()
  endforeach()
  set(${all_out} ${all} PARENT_SCOPE)
  set(${tests_out} ${tests} PARENT_SCOPE)
endfunction()

function(quarnel_test_code_flags dir)
  quarnel_targets_under(all targets ${dir})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # The header checks (quarnel_header_check) keep their own flags.
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT target MATCHES "_headers$")
      target_compile_options(${target} PRIVATE ${quarnel_test_code_options})
      quarnel_unity_groups(${target})
    endif()
  endforeach()
endfunction()
