# vantrel_host_headers(<target> <include-dir> <folder> <probe>)
#
# An interface library for a header-only library of the host's /usr/include (nlohmann-json,
# Boost). Adding that folder to the cross build would let Linux system headers shadow mingw's, so
# the library gets an include folder of its own, <include-dir>, that holds nothing but a link to
# <folder>; <probe> is a header inside it that must exist.
include_guard(GLOBAL)

function(vantrel_host_headers target include folder probe)
  find_path(_vantrel_host_${target} ${folder}/${probe}
    PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${include})
  if(NOT EXISTS ${include}/${folder})
    file(CREATE_LINK ${_vantrel_host_${target}}/${folder} ${include}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include})
endfunction()
