# Files kept out of the unity builds: each defines file-local names that another file of its
# target defines too. A file that is made to share such helpers leaves the list.
set(orvik_unity_exclusions
)

# Applies the list in every directory that defines targets (source file properties belong to the
# directory that creates the target).
function(orvik_apply_unity_exclusions)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(queue ${CMAKE_SOURCE_DIR})
  while(queue)
    list(POP_FRONT queue dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    list(APPEND queue ${subdirs})
  endwhile()
  set(files "")
  foreach(f ${orvik_unity_exclusions})
    list(APPEND files ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
