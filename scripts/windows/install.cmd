@echo off
rem Installs the Chrome Quorvane connector for the current user on Windows.
rem Usage: install.cmd [/check] [EXTENSION_ID [INSTALL_ROOT]]
rem   /check        write nothing; report what a working install lacks (exit 1 when anything does)
rem   EXTENSION_ID  the companion extension allowed to start the connector (32 letters a-p)
rem   INSTALL_ROOT  default %LOCALAPPDATA%\Quorvane\chrome-quorvane
rem Lays out ROOT\versions\1.0.4\chrome-quorvane.exe (from beside this script), ROOT\extension (a
rem copy of the extension beside this script, for "Load unpacked") and ROOT\connection.json
rem (readable by the current user alone), writes the native messaging host manifest as UTF-8,
rem registers it for Google Chrome, Chromium, Microsoft Edge and Brave under HKCU, and prints the
rem agent registration lines. A valid connection.json is kept, so agents registered earlier keep
rem working; an invalid one is replaced. Every step is checked: a failure is reported and the exit
rem status is 1. Started from Explorer, the window waits for a key before it closes.
setlocal EnableExtensions DisableDelayedExpansion
call :note_explorer_start "%~nx0"
set "VERSION=1.0.4"
set "HOST=com.quorvane.chrome_connector"
set "MODE=install"
if /i "%~1"=="/check" (
  set "MODE=check"
  shift /1
)
set "EXTENSION_ID=%~1"
if not defined EXTENSION_ID set "EXTENSION_ID=pimnianmmigjhblapeeaimgcdhjfnhfd"
set "ROOT=%~2"
if not defined ROOT set "ROOT=%LOCALAPPDATA%\Quorvane\chrome-quorvane"
rem An absolute root: Chrome reads a relative manifest path against the manifest's own folder.
for %%I in ("%ROOT%") do set "ROOT=%%~fI"
if "%ROOT:~-1%"=="\" set "ROOT=%ROOT:~0,-1%"
set "SOURCE=%~dp0chrome-quorvane.exe"
set "SOURCE_EXTENSION=%~dp0extension"
set "TARGET_DIR=%ROOT%\versions\%VERSION%"
set "TARGET=%TARGET_DIR%\chrome-quorvane.exe"
set "MANIFEST=%ROOT%\%HOST%.json"
set "EXTENSION_COPY=%ROOT%\extension"
set "POWERSHELL=%SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe"
set "BROWSERS="Google\Chrome" "Chromium" "Microsoft\Edge" "BraveSoftware\Brave-Browser""
rem The PowerShell step reads its values from the environment (see install.ps1).
set "QUORVANE_ROOT=%ROOT%"
set "QUORVANE_TARGET=%TARGET%"
set "QUORVANE_MANIFEST=%MANIFEST%"
set "QUORVANE_HOST=%HOST%"
set "QUORVANE_EXTENSION_ID=%EXTENSION_ID%"
set "QUORVANE_CHECK="
if "%MODE%"=="check" goto check

if not exist "%SOURCE%" (
  call :fail "chrome-quorvane.exe was not found next to install.cmd."
  goto end
)
if not exist "%POWERSHELL%" (
  call :fail "Windows PowerShell is needed to make the connector's settings."
  goto end
)
if not exist "%TARGET_DIR%\" mkdir "%TARGET_DIR%" 2>nul
if not exist "%TARGET_DIR%\" (
  set "MESSAGE=Cannot create the folder %TARGET_DIR%."
  call :fail
  goto end
)
rem The new executable is copied beside the old one and then moved over it: a running one (Chrome's
rem host or an agent's connector) cannot be replaced, and the move says so.
copy /y /b "%SOURCE%" "%TARGET%.new" >nul 2>nul
if errorlevel 1 goto copy_failed
if not exist "%TARGET%.new" goto copy_failed
move /y "%TARGET%.new" "%TARGET%" >nul 2>nul
if errorlevel 1 goto in_use
if exist "%TARGET%.new" goto in_use
fc /b "%SOURCE%" "%TARGET%" >nul 2>nul
if errorlevel 1 goto in_use

set "LOAD_UNPACKED="
if not exist "%SOURCE_EXTENSION%\manifest.json" goto extension_done
if exist "%EXTENSION_COPY%.new\" rmdir /s /q "%EXTENSION_COPY%.new" 2>nul
xcopy /e /i /q /y "%SOURCE_EXTENSION%" "%EXTENSION_COPY%.new\" >nul 2>nul
if errorlevel 1 goto extension_failed
if not exist "%EXTENSION_COPY%.new\manifest.json" goto extension_failed
if exist "%EXTENSION_COPY%\" rmdir /s /q "%EXTENSION_COPY%" 2>nul
if exist "%EXTENSION_COPY%\" goto extension_failed
move /y "%EXTENSION_COPY%.new" "%EXTENSION_COPY%" >nul 2>nul
if not exist "%EXTENSION_COPY%\manifest.json" goto extension_failed
set "LOAD_UNPACKED=1"
:extension_done

"%POWERSHELL%" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File "%~dp0install.ps1"
if errorlevel 1 (
  call :fail "The connector's settings or host manifest could not be written."
  goto end
)
rem Whatever PowerShell said, the files must be there.
if not exist "%ROOT%\connection.json" goto powershell_failed
if not exist "%MANIFEST%" goto powershell_failed

for %%b in (%BROWSERS%) do (
  reg add "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" /ve /t REG_SZ /d "%MANIFEST%" /f >nul 2>nul
  if errorlevel 1 (
    call :fail "Cannot register the native host under HKCU\Software\%%~b."
    goto end
  )
  echo Registered the native host for HKCU\Software\%%~b
)

echo.
echo Installed chrome-quorvane %VERSION% at "%TARGET%"
echo Allowed extension: chrome-extension://%EXTENSION_ID%/
echo.
if defined LOAD_UNPACKED (
  echo 1. Load the extension: open chrome://extensions, turn on Developer mode, choose "Load unpacked"
  echo    and select this folder:
  echo      "%EXTENSION_COPY%"
) else (
  echo 1. Make sure the allowed extension is installed and enabled in your browser.
)
echo 2. Register the connector with your agent:
echo   codex mcp add chrome-quorvane -- "%TARGET%" mcp
echo   claude mcp add --scope user chrome-quorvane -- "%TARGET%" mcp
echo   gemini mcp add --scope user chrome-quorvane "%TARGET%" mcp
echo Check the install at any time with: install.cmd /check
set "STATUS=0"
goto end

:check
set "PROBLEMS=0"
if exist "%TARGET%" (
  echo ok       executable "%TARGET%"
) else (
  echo MISSING  the executable "%TARGET%"
  echo          -^> run install.cmd
  set /a PROBLEMS+=1
)
if not exist "%POWERSHELL%" (
  echo MISSING  Windows PowerShell, which checks the settings and the host manifest
  set /a PROBLEMS+=1
  goto check_registry
)
set "QUORVANE_CHECK=1"
"%POWERSHELL%" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File "%~dp0install.ps1"
if errorlevel 1 set /a PROBLEMS+=1
set "QUORVANE_CHECK="
:check_registry
for %%b in (%BROWSERS%) do (
  reg query "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" /ve >nul 2>nul
  if errorlevel 1 (
    echo MISSING  the registration under HKCU\Software\%%~b\NativeMessagingHosts\%HOST%
    echo          -^> run install.cmd
    set /a PROBLEMS+=1
  ) else (
    echo ok       registered for HKCU\Software\%%~b
  )
)
if exist "%EXTENSION_COPY%\manifest.json" (
  echo ok       extension copy "%EXTENSION_COPY%" ^(Load unpacked in chrome://extensions^)
) else (
  echo note     no extension copy at "%EXTENSION_COPY%"
)
if %PROBLEMS% GTR 0 (
  echo %PROBLEMS% problem^(s^) found.
  set "STATUS=1"
) else (
  echo Nothing is missing.
  set "STATUS=0"
)
goto end

:copy_failed
del /f /q "%TARGET%.new" 2>nul
set "MESSAGE=Cannot copy chrome-quorvane.exe to %TARGET_DIR%."
call :fail
goto end

:in_use
del /f /q "%TARGET%.new" 2>nul
set "MESSAGE=%TARGET% is in use. Close Chrome and your agents, then run install.cmd again."
call :fail
goto end

:extension_failed
rmdir /s /q "%EXTENSION_COPY%.new" 2>nul
set "MESSAGE=Cannot copy the extension to %EXTENSION_COPY%. Close what uses that folder, then run install.cmd again."
call :fail
goto end

:powershell_failed
call :fail "Windows PowerShell did not write the connector's settings and host manifest."
goto end

rem Prints "Chrome Quorvane: " and the sentence (the argument, or else MESSAGE) on standard error;
rem the exit status becomes 1. Delayed expansion prints a path with & or ( ) as it is.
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
if not defined STATUS set "STATUS=1"
if defined PAUSE_AT_END pause
exit /b %STATUS%
