# The two udev rule files name the same programming cables: a cable kept
# away from ModemManager but not opened for the desk's user (or the other
# way round) works on one desk and not on the next.
#
#   cmake -DRULES_DIR=packaging/udev -P udevAdapters.cmake
function(adapters file out)
  file(STRINGS ${file} lines REGEX "ATTRS{idVendor}==")
  set(found)
  foreach(line ${lines})
    if(NOT line MATCHES "ATTRS{idVendor}==\"([0-9a-f]+)\", ATTRS{idProduct}==\"([0-9a-f|]+)\"")
      message(FATAL_ERROR "${file}: a cable line of another form: ${line}")
    endif()
    list(APPEND found "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${file}: no cable at all")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

adapters(${RULES_DIR}/60-kt6143r-modemmanager.rules modem)
adapters(${RULES_DIR}/70-kt6143r-uaccess.rules seat)
if(NOT modem STREQUAL seat)
  message(FATAL_ERROR "the rule files name different cables:\n  modemmanager: ${modem}\n  uaccess:      ${seat}")
endif()
message(STATUS "both rule files: ${modem}")
