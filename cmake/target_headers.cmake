# Each library sees its own headers and those of the libraries it links, no
# others. A target's headers are linked one by one into a folder of its own in
# the build tree, under the spelling the code uses ("common/text.h"), and that
# folder is the target's include directory. An include from a library the
# target does not link then fails to compile instead of building by accident
# and failing at link time, or not at all for a header-only piece.
#
#   qv_target_headers(<target> [FOLDERS <folder>...] [HEADERS <header>...]
#                     [EXCLUDE <header>...])
#
# FOLDERS are folders under src/ whose headers (not those of subfolders) are
# the target's; HEADERS name single headers, relative to src/; EXCLUDE takes
# back headers that belong to another target.
function(qv_target_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;HEADERS;EXCLUDE")
  set(src ${PROJECT_SOURCE_DIR}/src)
  set(root ${CMAKE_BINARY_DIR}/include/${target})

  set(headers ${arg_HEADERS})
  foreach(folder IN LISTS arg_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${src} ${src}/${folder}/*.h)
    list(APPEND headers ${found})
  endforeach()
  if(arg_EXCLUDE)
    list(REMOVE_ITEM headers ${arg_EXCLUDE})
  endif()

  # Made afresh at each configure, so a header moved to another target does
  # not stay visible here.
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${src}/${header})
      message(FATAL_ERROR "${target}: no header src/${header}")
    endif()
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${src}/${header} ${root}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
