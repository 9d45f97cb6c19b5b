# Writes the trusted public root certificates (a PEM bundle) into a C++ source file, so the program
# carries its own trust store and never reads the system's at run time.
# Usage: cmake -DINPUT=<bundle.pem> -DOUTPUT=<file.cpp> -P embed_ca_bundle.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# 32 bytes per line keeps the generated file readable by editors and diff tools.
string(REPEAT "[0-9a-f]" 64 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.
#include \"scraper/ca_bundle.hpp\"

namespace corvana::scraper {

namespace {
const unsigned char kBundle[] = {
${bytes}
};
}  // namespace

std::string_view builtin_ca_bundle() {
  return std::string_view(reinterpret_cast<const char*>(kBundle), ${size});
}

}  // namespace corvana::scraper
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
