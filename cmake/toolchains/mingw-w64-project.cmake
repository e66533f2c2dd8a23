# Included by the mingw-w64 toolchain right after project(Quarnel): what a Windows build of the
# project needs that the Linux builds get from the system.

# Resources (stored form description, version information) are compiled with windres.
enable_language(RC)

# GoogleTest for the target, built from Debian's source package (googletest). The tests'
# find_package(GTest) is answered by a config file in the redirects folder, which takes
# precedence over the FindGTest module, so the targets made here are the ones used.
set(QUARNEL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(QUARNEL_TESTS OR NOT DEFINED QUARNEL_TESTS)
  if(NOT EXISTS ${QUARNEL_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${QUARNEL_GTEST_SOURCE_DIR} "
                        "(Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUARNEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Compiled as the tests' own code is (cmake/TestCode.cmake): at -O2 -g its one large source is
  # the longest compile of the Windows build.
  foreach(gtest_target gtest gtest_main)
    target_compile_options(${gtest_target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
  endforeach()
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
       "# GoogleTest is built in this tree (GTest::gtest, GTest::gtest_main, GTest::gmock, ...).\n")
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config-version.cmake
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\nset(PACKAGE_VERSION_EXACT FALSE)\n")
endif()

# The C++ runtime DLLs that every module shares, laid beside the programs and libraries (in
# the runtime output folder, known once the top-level CMakeLists.txt has been read).
function(quarnel_mingw_runtime)
  set(out_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(NOT out_dir)
    set(out_dir ${CMAKE_BINARY_DIR})
  endif()
  set(copies)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
    endif()
    get_filename_component(dll_path ${dll_path} REALPATH)
    add_custom_command(OUTPUT ${out_dir}/${dll}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll_path} ${out_dir}/${dll}
                       DEPENDS ${dll_path}
                       COMMENT "Laying ${dll} beside the programs")
    list(APPEND copies ${out_dir}/${dll})
  endforeach()
  add_custom_target(mingw_runtime ALL DEPENDS ${copies})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quarnel_mingw_runtime)
