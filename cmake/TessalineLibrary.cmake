# tessaline_library(<name> FOLDER <folder> SOURCES <files...>
#                   [PUBLIC <targets...>] [PRIVATE <targets...>])
#
# One static library of src/<folder>. Its include root is a folder of the build
# tree that holds nothing but a link named <folder> to src/<folder>, so its
# headers read "<folder>/x.h" and a library reaches another's headers only by
# linking it: an include that points up the layers does not build.
function(tessaline_library name)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${L_FOLDER} ${root}/${L_FOLDER} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()
