# The fence of the include paths has one way round it: a path with ".."
# resolves from the including file's own folder (or through a folder's link
# in build/include) to any other folder of the source tree. So no include of
# the product's code may hold "..". Run as
#   cmake -DROOT=<dir> -DFOLDERS=<folder,...> -P includes.cmake
# and it fails naming every such include.
set(found "")
string(REPLACE "," ";" folders "${FOLDERS}")
foreach(folder ${folders})
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.rc)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      if(line MATCHES "[<\"][^>\"]*\\.\\.[/\\\\]")
        file(RELATIVE_PATH where ${ROOT} ${source})
        string(STRIP "${line}" line)
        string(APPEND found "  ${where}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that leave their folder through \"..\":\n${found}")
endif()
