#!/bin/sh
# The header checks' compiler launcher (cmake/HeaderCheck.cmake): runs the compile command it is
# given as a syntax check only (parsing, with every front-end warning, and the dependency file
# for ninja), and leaves an empty object where the command would have written one, so that the
# build sees its output. The checks' objects are linked nowhere.
output=
previous=
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    output=$argument
  fi
  previous=$argument
done
"$@" -fsyntax-only || exit
if [ -n "$output" ]; then
  : >"$output"
fi
