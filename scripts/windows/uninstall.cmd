@echo off
rem Removes everything install.cmd wrote: every installed version under ROOT\versions, the
rem extension copy ROOT\extension, ROOT\connection.json, the host manifest, the registry keys of
rem the native host (and the NativeMessagingHosts keys above them when nothing else is left in
rem them), then ROOT and its parent Quorvane folder when they are left empty.
rem Usage: uninstall.cmd [INSTALL_ROOT]
rem   INSTALL_ROOT  default: the folder of the manifest registered for Google Chrome, else
rem                 %LOCALAPPDATA%\Quorvane\chrome-quorvane
rem The executables go first: while Chrome or an agent runs one, nothing is removed, the failure is
rem reported and the exit status is 1. Started from Explorer, the window waits for a key.
setlocal EnableExtensions DisableDelayedExpansion
call :note_explorer_start "%~nx0"
set "HOST=com.quorvane.chrome_connector"
set "BROWSERS="Google\Chrome" "Chromium" "Microsoft\Edge" "BraveSoftware\Brave-Browser""
set "ROOT=%~1"
if not defined ROOT call :registered_root
if not defined ROOT set "ROOT=%LOCALAPPDATA%\Quorvane\chrome-quorvane"
for %%I in ("%ROOT%") do set "ROOT=%%~fI"
if "%ROOT:~-1%"=="\" set "ROOT=%ROOT:~0,-1%"
set "STATUS=0"

if exist "%ROOT%\versions\" rmdir /s /q "%ROOT%\versions" 2>nul
if exist "%ROOT%\versions\" (
  set "MESSAGE=%ROOT%\versions is in use. Close Chrome and your agents, then run uninstall.cmd again."
  call :fail
  goto end
)
if exist "%ROOT%\extension\" rmdir /s /q "%ROOT%\extension" 2>nul
if exist "%ROOT%\extension\" (
  set "MESSAGE=%ROOT%\extension is in use. Remove the extension from Chrome or close Chrome, then run uninstall.cmd again."
  call :fail
  goto end
)
for %%f in ("%ROOT%\%HOST%.json" "%ROOT%\connection.json") do (
  if exist "%%~f" del /f /q "%%~f" 2>nul
  if exist "%%~f" (
    set "MESSAGE=Cannot remove %%~f."
    call :fail
    goto end
  )
)
for %%b in (%BROWSERS%) do (
  reg query "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" >nul 2>nul
  if not errorlevel 1 (
    reg delete "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" /f >nul 2>nul
    reg query "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" >nul 2>nul
    if not errorlevel 1 (
      call :fail "Cannot remove the registry key HKCU\Software\%%~b\NativeMessagingHosts\%HOST%."
      goto end
    )
  )
  call :remove_empty_key "HKCU\Software\%%~b\NativeMessagingHosts"
)
rmdir "%ROOT%" 2>nul
rmdir "%LOCALAPPDATA%\Quorvane" 2>nul
setlocal EnableDelayedExpansion
if exist "!ROOT!\" (
  echo Removed chrome-quorvane from !ROOT! ^(other files there were left^)
) else (
  echo Removed chrome-quorvane from !ROOT!
)
endlocal
goto end

rem Deletes a registry key that holds neither values nor subkeys (reg query then lists only the
rem key's own name).
:remove_empty_key
reg query "%~1" >nul 2>nul
if errorlevel 1 exit /b 0
set "LINES=0"
for /f "usebackq delims=" %%l in (`reg query "%~1" 2^>nul`) do set /a LINES+=1
if %LINES% LEQ 1 reg delete "%~1" /f >nul 2>nul
exit /b 0

rem ROOT from the manifest path registered for Google Chrome: the value after REG_SZ, read with
rem the UTF-8 code page so that every character of the path survives; only if that manifest exists.
:registered_root
set "OLD_CODE_PAGE="
for /f "tokens=2 delims=:" %%c in ('chcp') do set "OLD_CODE_PAGE=%%c"
if defined OLD_CODE_PAGE set "OLD_CODE_PAGE=%OLD_CODE_PAGE: =%"
if defined OLD_CODE_PAGE set "OLD_CODE_PAGE=%OLD_CODE_PAGE:.=%"
chcp 65001 >nul 2>nul
set "REGISTERED="
for /f "usebackq tokens=*" %%l in (`reg query "HKCU\Software\Google\Chrome\NativeMessagingHosts\%HOST%" /ve 2^>nul ^| find "REG_SZ"`) do set "REGISTERED=%%l"
if defined OLD_CODE_PAGE chcp %OLD_CODE_PAGE% >nul 2>nul
if not defined REGISTERED exit /b 0
set "REGISTERED=%REGISTERED:*REG_SZ=%"
for /f "tokens=*" %%v in ("%REGISTERED%") do set "REGISTERED=%%v"
for %%m in ("%REGISTERED%") do if /i "%%~nxm"=="%HOST%.json" if exist "%%~fm" set "ROOT=%%~dpm"
exit /b 0

rem Prints "Chrome Quorvane: " and the sentence (the argument, or else MESSAGE) on standard error;
rem the exit status becomes 1.
:fail
if not "%~1"=="" set "MESSAGE=%~1"
setlocal EnableDelayedExpansion
echo Chrome Quorvane: !MESSAGE! 1>&2
endlocal
set "STATUS=1"
exit /b 0

rem Sets PAUSE_AT_END when this script was started from Explorer (its own name is in the command
rem line of the cmd that runs it), so that its window does not close before it has been read.
:note_explorer_start
set "PAUSE_AT_END="
setlocal EnableDelayedExpansion
set "LAUNCH=!cmdcmdline!"
if defined LAUNCH if not "!LAUNCH:%~1=!"=="!LAUNCH!" (
  endlocal
  set "PAUSE_AT_END=1"
) else (
  endlocal
)
exit /b 0

:end
if defined PAUSE_AT_END pause
exit /b %STATUS%
