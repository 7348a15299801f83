@echo off
rem Removes exactly what install.cmd made: the registry keys of the native host, its manifest,
rem ROOT\versions\1.0.4\chrome-quorvane.exe and ROOT\connection.json, and the directories that
rem are left empty by that.
rem Usage: uninstall.cmd [INSTALL_ROOT]    (default %LOCALAPPDATA%\Quorvane\chrome-quorvane)
setlocal EnableExtensions
set "VERSION=1.0.4"
set "HOST=com.quorvane.chrome_connector"
set "ROOT=%~1"
if "%ROOT%"=="" set "ROOT=%LOCALAPPDATA%\Quorvane\chrome-quorvane"

for %%b in ("Google\Chrome" "Chromium" "Microsoft\Edge" "BraveSoftware\Brave-Browser") do (
  reg delete "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" /f >nul 2>nul
)
if exist "%ROOT%\%HOST%.json" del /f /q "%ROOT%\%HOST%.json"
if exist "%ROOT%\versions\%VERSION%\chrome-quorvane.exe" del /f /q "%ROOT%\versions\%VERSION%\chrome-quorvane.exe"
if exist "%ROOT%\connection.json" del /f /q "%ROOT%\connection.json"
rem rmdir without /s removes a directory only when it is empty.
rmdir "%ROOT%\versions\%VERSION%" 2>nul
rmdir "%ROOT%\versions" 2>nul
rmdir "%ROOT%" 2>nul
echo Removed chrome-quorvane %VERSION% from %ROOT%
exit /b 0
