# cmake -DIN=text -DOUT=text.txt -P crlf.cmake
# A copy of a text file with CR LF line ends, for Windows users.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
