# Configure-time check that layer folders include only lower layers, so a wrong include fails
# before anything compiles.
#
# pelmo_check_layers(ROOT <dir> LAYERS <lowest> ... <highest>
#   [PREFIX <regex>]                 optional text before a layer in an include ("(dmtp/)?")
#   [GUARDED <name> GUARDED_FOR <layer> ...]  layers that must not include <name> at all
#   [ALLOWED <file>:<include> ...])  known wrong includes tolerated until their files move
#
# A layer is a folder under ROOT; every .h and .cpp below it belongs to it. ALLOWED entries name
# the file relative to ROOT and the include exactly as written between the quotes.
function(pelmo_check_layers)
  cmake_parse_arguments(PARSE_ARGV 0 check "" "ROOT;PREFIX;GUARDED" "LAYERS;GUARDED_FOR;ALLOWED")
  set(allowed_seen)
  set(higher ${check_LAYERS})
  foreach(layer ${check_LAYERS})
    list(REMOVE_AT higher 0)
    set(forbidden ${higher})
    if(check_GUARDED AND layer IN_LIST check_GUARDED_FOR)
      list(APPEND forbidden ${check_GUARDED})
    endif()
    if(NOT forbidden)
      continue()
    endif()
    list(JOIN forbidden "|" alternatives)
    set(pattern "#[ \t]*include[ \t]*[<\"]${check_PREFIX}(${alternatives})[/.]")
    file(GLOB_RECURSE layer_files ${check_ROOT}/${layer}/*.h ${check_ROOT}/${layer}/*.cpp)
    foreach(file ${layer_files})
      file(STRINGS ${file} lines REGEX "${pattern}")
      file(RELATIVE_PATH relative ${check_ROOT} ${file})
      set(wrong)
      foreach(line ${lines})
        string(REGEX REPLACE "^[^<\"]*[<\"]([^>\"]*)[>\"].*$" "\\1" included "${line}")
        if("${relative}:${included}" IN_LIST check_ALLOWED)
          list(APPEND allowed_seen "${relative}:${included}")
        else()
          list(APPEND wrong "${line}")
        endif()
      endforeach()
      if(wrong)
        message(FATAL_ERROR "${file} (layer ${layer}) includes a higher layer or ${check_GUARDED}: ${wrong}")
      endif()
    endforeach()
  endforeach()
  foreach(entry ${check_ALLOWED})
    if(NOT entry IN_LIST allowed_seen)
      message(STATUS "Layer check: ${entry} is allowed but no longer found; remove it from the list")
    endif()
  endforeach()
endfunction()
