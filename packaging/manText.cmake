# cmake -DGROFF=... -DPAGE=page.1 -DOUT=page.txt -P manText.cmake
# A manual page as plain text with CRLF line ends, for Windows users: no
# bold or underline by overstriking, no hyphenation.
execute_process(COMMAND ${GROFF} -man -Tascii -rHY=0 -P-cbou ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE}: ${err}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
