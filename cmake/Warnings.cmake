# Warnings are errors in our own code; third-party headers come in as system includes.
function(quarnel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Werror
      -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast
      -Wcast-align -Wconversion -Wnull-dereference -Wimplicit-fallthrough
      -Wmissing-declarations)
  endif()
endfunction()
