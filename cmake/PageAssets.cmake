# vantrel_embed_page(<target-name> <dist-dir> <function-name>)
#
# Makes a static library <target-name> from the built page in <dist-dir>: one generated C++ file
# that defines `const vantrel::shell::EmbeddedAssets& <function-name>()`. The file list is globbed
# with CONFIGURE_DEPENDS, so a rebuilt page with new hashed file names regenerates the map on the
# next build without a manual re-configure.
include_guard(GLOBAL)

function(vantrel_embed_page target dist_dir function_name)
  find_program(VANTREL_NODE node REQUIRED)
  cmake_path(ABSOLUTE_PATH dist_dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE dist)
  if(NOT EXISTS ${dist}/index.html)
    message(FATAL_ERROR "The program embeds the built page, and there is none in ${dist}: run scripts/build-page first.")
  endif()

  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dist}/*)
  set(generator ${PROJECT_SOURCE_DIR}/tools/embed-assets.mjs)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)

  add_custom_command(
    OUTPUT ${out}
    COMMAND ${VANTREL_NODE} ${generator} ${dist} ${out} ${function_name}
    DEPENDS ${page_files} ${generator}
    COMMENT "Embedding the page from ${dist}"
    VERBATIM)

  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
