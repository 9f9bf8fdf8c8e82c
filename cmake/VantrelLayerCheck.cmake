# The check of the allowed library graph. The table itself is cmake/VantrelLayers.cmake: one
# row per library of ours, from the bottom up, naming the libraries of ours it may link.
#
# vantrel_layer(<name> [<allowed>...])
#   One row of the table. <name> and <allowed> are library names without the "vantrel_"
#   prefix. A row may only allow libraries of earlier rows, so the graph the table permits
#   has no cycle and its order is the order of the layers.
# vantrel_register_library(<name>)
#   Marks vantrel_<name> as one of our libraries; vantrel_library does it for every library it
#   makes. Only links between registered libraries are checked (Qt, FFmpeg and the other
#   outside libraries are the engine guard's business).
# vantrel_check_layers()
#   Called once every target exists (the end of the top-level CMakeLists): fails the configure
#   when a registered library has no row, when a row names no library, or when a library links
#   one of ours that its row does not allow, PUBLIC, PRIVATE or INTERFACE alike.
#
# VANTREL_LAYERS_TABLE names the file of the table in the messages; the table sets it.

function(vantrel_layer name)
  get_property(rows GLOBAL PROPERTY VANTREL_LAYER_ROWS)
  if(name IN_LIST rows)
    message(FATAL_ERROR "The library table (${VANTREL_LAYERS_TABLE}) has two rows for ${name}")
  endif()
  foreach(allowed IN LISTS ARGN)
    if(NOT allowed IN_LIST rows)
      message(FATAL_ERROR
        "The row of ${name} in the library table (${VANTREL_LAYERS_TABLE}) allows ${allowed}, "
        "which has no row above it: a row may only allow the libraries of earlier rows, so that "
        "links only run down")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VANTREL_LAYER_ROWS ${name})
  set_property(GLOBAL PROPERTY VANTREL_LAYER_ALLOWS_${name} "${ARGN}")
endfunction()

function(vantrel_register_library name)
  set_property(GLOBAL APPEND PROPERTY VANTREL_LIBRARIES ${name})
endfunction()

# The libraries `target` names in its own links, PUBLIC, PRIVATE and INTERFACE.
function(_vantrel_direct_links target out)
  get_target_property(linked ${target} LINK_LIBRARIES)
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(item IN LISTS linked passed)
    # A PRIVATE link of a static library is passed on as $<LINK_ONLY:item>.
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item AND NOT item MATCHES "-NOTFOUND$" AND NOT item IN_LIST links)
      list(APPEND links ${item})
    endif()
  endforeach()
  set(${out} "${links}" PARENT_SCOPE)
endfunction()

function(vantrel_check_layers)
  get_property(libraries GLOBAL PROPERTY VANTREL_LIBRARIES)
  get_property(rows GLOBAL PROPERTY VANTREL_LAYER_ROWS)
  set(problems "")
  foreach(row IN LISTS rows)
    if(NOT row IN_LIST libraries)
      string(APPEND problems "\n  the row ${row} names no library (vantrel_${row} does not exist)")
    endif()
  endforeach()
  foreach(name IN LISTS libraries)
    if(NOT name IN_LIST rows)
      string(APPEND problems "\n  vantrel_${name} has no row")
      continue()
    endif()
    get_property(allowed GLOBAL PROPERTY VANTREL_LAYER_ALLOWS_${name})
    _vantrel_direct_links(vantrel_${name} links)
    foreach(link IN LISTS links)
      if(link MATCHES "^vantrel_(.+)$" AND CMAKE_MATCH_1 IN_LIST libraries
         AND NOT CMAKE_MATCH_1 IN_LIST allowed)
        string(APPEND problems "\n  vantrel_${name} -> ${link} is not allowed")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR
      "The library graph leaves the allowed one:${problems}\n"
      "The allowed graph is the table in ${VANTREL_LAYERS_TABLE}: a library may link only what "
      "its row allows, and a row only allows libraries of earlier rows. Remove the link, move "
      "the shared piece down to the layer both sides can reach, or, when the edge points down, "
      "add it to the row.")
  endif()
endfunction()
