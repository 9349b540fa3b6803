# A library per room of src/, each with an include root of its own that holds
# links to its own headers only, under the room's name ("terminal/console.h").
# A library sees the headers of the libraries it links and no others, so an
# include that climbs a layer does not build.
function(quillbox_library target room)
  add_library(${target} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUILLBOX_LIBRARIES ${target})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${room})
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.h$")
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${root}/${room}/${source} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
