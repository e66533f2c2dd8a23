# quarnel_host_debug_info(<dir>...): in the optimised build with debug information, the libraries
# and programs defined under each <dir> (the hosts and the benchmarks) carry line tables only
# (-g1: functions, files and lines, what a backtrace, a sanitizer report or a profile needs)
# instead of full debug information. At -O2 the variable locations of -g cost about a quarter of
# these sources' compile time (GCC's variable tracking), and their debugging is done in the asan
# build (-g, at -O0 or, for what cmake/Sanitizers.cmake lists, -O1). The SDK, the platform library, the plugin and the sample plugin keep the
# preset's -g: a plugin author steps through them with their variables.
#
# The debug level does not change the machine code. The tests' own code (tests/ folders, the test
# programs of quarnel_test_targets_elsewhere) has its own options (cmake/TestCode.cmake), the
# header checks make no code, and quarnel_host_debug_info_exempt lists the targets built the way
# the plugin is built.
include_guard(GLOBAL)

set(quarnel_host_debug_info_exempt quarnel_bench_baseline)

# Run after cmake/TestCode.cmake is included (quarnel_targets_under).
function(quarnel_host_debug_info)
  quarnel_targets_under(targets tests ${ARGN})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT target MATCHES "_headers$"
       AND NOT target IN_LIST tests
       AND NOT target IN_LIST quarnel_host_debug_info_exempt)
      target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
    endif()
  endforeach()
endfunction()
