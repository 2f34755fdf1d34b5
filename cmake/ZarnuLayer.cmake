# Each layer's target shows the targets above it its own folder's headers
# and nothing more: an include folder of its own holds one link, named as
# the folder, to that folder alone. An include that points up the layers
# ("app/window_owner.hpp" in editor/) then names a header that the including
# target cannot see, and does not compile.
function(zarnu_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
