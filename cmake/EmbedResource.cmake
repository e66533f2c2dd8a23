# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=RESNAME -P EmbedResource.cmake
# Writes a C++ source that carries INPUT's bytes and registers them as the raw-data resource NAME
# of the module it is linked into, for module formats without a resource section of their own.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${NAME}'s stored description; do not edit.
#include <cstddef>
#include <span>

#include \"sdk/Resources.h\"
#include \"Module.h\"

namespace {
const unsigned char kData[] = {
    ${bytes}};
const VxPluginCore::TResourceRegistration kRegistration(
    Quarnel::HInstance(), u\"${NAME}\", std::as_bytes(std::span(kData)));
}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
