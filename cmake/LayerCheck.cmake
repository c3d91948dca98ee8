# Configure-time check that layer folders include only lower layers, so a wrong include fails
# before anything compiles.
#
# pelmo_check_layers(ROOT <dir> LAYERS <lowest> ... <highest>
#   [PREFIX <regex>]                 optional text before a layer in an include ("(dmtp/)?")
#   [GUARDED <name> GUARDED_FOR <layer> ...])  layers that must not include <name> at all
#
# A layer is a folder under ROOT; every .h and .cpp below it belongs to it.
function(pelmo_check_layers)
  cmake_parse_arguments(PARSE_ARGV 0 check "" "ROOT;PREFIX;GUARDED" "LAYERS;GUARDED_FOR")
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
      if(lines)
        message(FATAL_ERROR "${file} (layer ${layer}) includes a higher layer or ${check_GUARDED}: ${lines}")
      endif()
    endforeach()
  endforeach()
endfunction()
