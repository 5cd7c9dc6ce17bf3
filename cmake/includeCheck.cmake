# cmake "-DBUILDS=<build dir>;..." -DOUT=<check dir> -DCXX=<clang++> -DLIBCXX=<libc++ headers>
#       -P includeCheck.cmake
#
# Writes OUT/build.ninja: one syntax-only compile of every source in the
# BUILDS' compile_commands.json files, with clang against libc++ whose
# headers bring in no other standard header on the side. libstdc++ does
# bring some in, and which ones changes between GCC releases (GCC 14 dropped
# <algorithm> from several), so a source that compiles with GCC 12 may not
# on the next Debian. Under libc++ without transitive includes, a missing
# standard include is an error on any machine. A mingw-w64 build's sources
# are checked for Windows (its own C and Win32 headers, libc++ for C++);
# a source already checked in an earlier build is not checked again.
cmake_policy(VERSION 3.25)
foreach(v BUILDS OUT CXX LIBCXX)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "includeCheck.cmake: -D${v}=... is missing")
  endif()
endforeach()

# Warnings are GCC's business (the other builds); only errors count here.
set(common "-nostdinc++ -isystem ${LIBCXX} -D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES -fsyntax-only -w")
set(ninja "rule check\n  command = $cmd\n  description = $desc\n\n")
set(stamps "")
set(seen "")
set(n 0)
foreach(build IN LISTS BUILDS)
  file(READ ${build}/compile_commands.json db)
  string(JSON count LENGTH "${db}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${db}" ${i} file)
    string(JSON dir GET "${db}" ${i} directory)
    string(JSON cmd GET "${db}" ${i} command)
    # The layer probes are meant not to compile; resources are not C++.
    if(file MATCHES "/tests/layers/" OR NOT file MATCHES "\\.(cpp|cxx)$")
      continue()
    endif()
    # "<compiler> <flags> -o <object> -c <source>": the compiler becomes CXX,
    # the object goes (a syntax-only pass writes none).
    string(FIND "${cmd}" " " first)
    string(SUBSTRING "${cmd}" 0 ${first} compiler)
    string(SUBSTRING "${cmd}" ${first} -1 cmd)
    string(REGEX REPLACE " -o [^ ]+ -c [^ ]+$" "" cmd "${cmd}")
    string(REPLACE "$" "$$" cmd "${cmd}")
    set(flags ${common})
    if(compiler MATCHES "mingw32")
      string(PREPEND flags "--target=x86_64-w64-mingw32 ")
    endif()
    # A unity file compiles several sources in one, where one source's
    # includes cover for another's: each is checked on its own.
    set(sources ${file})
    if(file MATCHES "/Unity/unity_[^/]*\\.cxx$")
      file(STRINGS ${file} lines REGEX "^#include \"")
      set(sources)
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
        list(APPEND sources ${source})
      endforeach()
    endif()
    foreach(source IN LISTS sources)
      if(source IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${source})
      get_filename_component(name ${source} NAME_WE)
      math(EXPR n "${n} + 1")
      set(stamp ${n}-${name}.ok)
      string(APPEND ninja "build ${stamp}: check ${source}\n"
                          "  cmd = cd ${dir} && ${CXX} ${flags} ${cmd} -c ${source} && touch ${OUT}/${stamp}\n"
                          "  desc = ${source}\n")
      string(APPEND stamps " ${stamp}")
    endforeach()
  endforeach()
endforeach()
string(APPEND ninja "\nbuild all: phony${stamps}\ndefault all\n")
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/build.ninja "${ninja}")
message(STATUS "includeCheck: ${n} sources")
