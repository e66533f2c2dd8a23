# cmake -DPATCH=file.cmake -DROOT=dir -DOUTPUT=file.cpp -P PatchSource.cmake
# Applies an anchored patch to a source of the tree and writes the result to OUTPUT. The patch
# file names the source and lists its replacements, each an exact anchor snippet and what takes
# its place:
#
#   patch_source(plugin/keyhelp/KeyHelpOverlay.cpp)
#   patch_replace([[
#     <lines of the source, exactly as they are>
#   ]] [[
#     <the lines that replace them>
#   ]])
#
# Each anchor must occur exactly once in the source as the earlier replacements left it; when one
# does not, the build stops with a message that names the patch, the source and the anchor.
cmake_minimum_required(VERSION 3.25)
if(NOT PATCH OR NOT ROOT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DPATCH=file.cmake -DROOT=dir -DOUTPUT=file -P PatchSource.cmake")
endif()

set(patch_file "")
set(patch_text "")
set(patch_count 0)

function(patch_fail what)
  message(FATAL_ERROR "patch ${PATCH}: ${what}")
endfunction()

# Functions, not macros: a macro would read the C++ text's backslashes as escapes.
function(patch_source source)
  if(NOT patch_file STREQUAL "")
    patch_fail("names a second source (${source}); one source per patch")
  endif()
  if(NOT EXISTS "${ROOT}/${source}")
    patch_fail("its source ${source} does not exist")
  endif()
  file(READ "${ROOT}/${source}" text)
  set(patch_file "${source}" PARENT_SCOPE)
  set(patch_text "${text}" PARENT_SCOPE)
endfunction()

# Occurrences of `needle` in `haystack`, counted without overlap.
function(patch_occurrences haystack needle out)
  set(count 0)
  string(LENGTH "${needle}" needle_length)
  while(TRUE)
    string(FIND "${haystack}" "${needle}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR count "${count} + 1")
    math(EXPR rest "${at} + ${needle_length}")
    string(SUBSTRING "${haystack}" ${rest} -1 haystack)
  endwhile()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

function(patch_replace anchor replacement)
  math(EXPR count "${patch_count} + 1")
  set(patch_count ${count} PARENT_SCOPE)
  if(patch_file STREQUAL "")
    patch_fail("replacement ${count} comes before patch_source()")
  endif()
  if("${anchor}" STREQUAL "")
    patch_fail("anchor ${count} is empty")
  endif()
  patch_occurrences("${patch_text}" "${anchor}" found)
  if(NOT found EQUAL 1)
    patch_fail("anchor ${count} no longer matches ${patch_file} exactly once (found ${found} \
times); update the patch to the source as it is now. The anchor:\n${anchor}")
  endif()
  string(REPLACE "${anchor}" "${replacement}" text "${patch_text}")
  set(patch_text "${text}" PARENT_SCOPE)
endfunction()

include("${PATCH}")

if(patch_count EQUAL 0)
  patch_fail("makes no replacement")
endif()
get_filename_component(patch_name "${PATCH}" NAME)
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${patch_file} with the patch ${patch_name}; do not edit.\n${patch_text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
