@echo off
rem The installer's "KT-6143R command prompt": kt6143r-flash.exe on the PATH.
set "PATH=%~dp0;%PATH%"
title KT-6143R command prompt
echo kt6143r-flash.exe is on this prompt's PATH. Try:
echo     kt6143r-flash.exe --list-ports
echo     kt6143r-flash.exe /?
