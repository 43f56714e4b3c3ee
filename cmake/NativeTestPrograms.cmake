# vantrel_native_test_programs(<target> EXCEPT <program>...)
#
# A target that builds every program of the tree but those named: what the sanitizer trees build
# (their presets name it). They run the native, keyring and X capture tests, so the program, its
# desktop testbeds and the audio end-to-end tests stay out; a test program added later is in it
# without being named anywhere.
include_guard(GLOBAL)

function(vantrel_programs_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(programs "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL EXECUTABLE)
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vantrel_programs_under(${subdir} more)
    list(APPEND programs ${more})
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

function(vantrel_native_test_programs name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" EXCEPT)
  vantrel_programs_under(${PROJECT_SOURCE_DIR} programs)
  list(REMOVE_ITEM programs ${arg_EXCEPT})
  add_custom_target(${name})
  add_dependencies(${name} ${programs})
endfunction()
