# tavex_library(<name> [INTERFACE|OBJECT] FILES <sources and headers...> [DEPENDS <tavex libraries...>]
#               [LINK <public targets...>] [PRIVATE <private targets...>])
# One library of the shell: its files listed one by one, relative to the calling folder, and the
# shell libraries it may include from. The declaration is recorded for the layering check
# (tests/layering/check_layers.py), which fails on an include of a library not declared here.
# An OBJECT library is a platform implementation that core libraries call through an interface
# header without linking it: each executable links it itself, and its objects go into the
# executable whatever the order of the static libraries on the link line.
#
# tavex_layer(<name> FILES <files...> DEPENDS <tavex libraries...>) records the same for files
# that belong to an executable rather than a library (the process entry).
function(tavex_record_layer name depends files)
  set(absolute)
  foreach(file ${files})
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    list(APPEND absolute ${relative})
  endforeach()
  string(REPLACE ";" "," depends_text "${depends}")
  string(REPLACE ";" "," files_text "${absolute}")
  set_property(GLOBAL APPEND PROPERTY TAVEX_LAYERS "${name} ${depends_text} ${files_text}")
endfunction()

function(tavex_library name)
  cmake_parse_arguments(PARSE_ARGV 1 LIB "INTERFACE;OBJECT" "" "FILES;DEPENDS;LINK;PRIVATE")
  if(LIB_INTERFACE)
    add_library(${name} INTERFACE ${LIB_FILES})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${LIB_DEPENDS} ${LIB_LINK})
  else()
    if(LIB_OBJECT)
      add_library(${name} OBJECT ${LIB_FILES})
    else()
      add_library(${name} STATIC ${LIB_FILES})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${LIB_DEPENDS} ${LIB_LINK} PRIVATE ${LIB_PRIVATE} tavex_warnings)
  endif()
  tavex_record_layer(${name} "${LIB_DEPENDS}" "${LIB_FILES}")
endfunction()

function(tavex_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FILES;DEPENDS")
  tavex_record_layer(${name} "${LAYER_DEPENDS}" "${LAYER_FILES}")
endfunction()

# Writes every recorded declaration to <build>/layers.txt, one line per library:
# "<name> <dependency,...> <file,...>".
function(tavex_write_layers)
  get_property(layers GLOBAL PROPERTY TAVEX_LAYERS)
  string(REPLACE ";" "\n" text "${layers}")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/layers.txt CONTENT "${text}\n")
endfunction()
