# Turns a text file into a C++ source that defines `std::string_view vantrel::config::<name>()`,
# after replacing @VAR@ references with CMake variables (the build settings).
function(vantrel_embed_text input output name)
  file(READ ${input} content)
  string(CONFIGURE "${content}" content @ONLY)
  file(WRITE ${output}.tmp
"#include <string_view>
namespace vantrel::config {
std::string_view ${name}() {
    static constexpr std::string_view text = R\"vantrel_text(${content})vantrel_text\";
    return text;
}
}  // namespace vantrel::config
")
  configure_file(${output}.tmp ${output} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()

# Turns a binary file into a C++ source that defines
# `std::span<const std::uint8_t> vantrel::config::<name>()` with the file's bytes.
function(vantrel_embed_bytes input output name)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE ${output}.tmp
"#include <cstdint>
#include <span>
namespace vantrel::config {
std::span<const std::uint8_t> ${name}() {
    static constexpr std::uint8_t bytes[] = {${bytes}};
    return bytes;
}
}  // namespace vantrel::config
")
  configure_file(${output}.tmp ${output} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
