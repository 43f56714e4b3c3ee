# Configures a scratch copy of the source tree that has no built page and expects the configure
# to fail with the page's message. The copy is links to everything but web/.
#   cmake -DSOURCE=<source tree> -DSCRATCH=<scratch folder> -DGENERATOR=<generator> -P missing_page.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/source)
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(web|build|node_modules|\\.git)$")
    file(CREATE_LINK ${SOURCE}/${entry} ${SCRATCH}/source/${entry} SYMBOLIC)
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SCRATCH}/source -B ${SCRATCH}/build -G ${GENERATOR} -DVANTREL_BENCH=OFF
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE ${SCRATCH})

if(result EQUAL 0)
  message(FATAL_ERROR "a tree without the built page configured:\n${output}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
if(NOT flat MATCHES "The program embeds the built page, and there is none in [^ ]*/web/dist: run scripts/build-page first")
  message(FATAL_ERROR "the configure failed without the page's message:\n${output}")
endif()
