@echo off
rem Installs the Chrome Quorvane connector for the current user on Windows.
rem Usage: install.cmd [EXTENSION_ID [INSTALL_ROOT]]
rem   EXTENSION_ID  the companion extension allowed to start the connector (32 letters a-p)
rem   INSTALL_ROOT  default %LOCALAPPDATA%\Quorvane\chrome-quorvane
rem Lays out ROOT\versions\1.0.4\chrome-quorvane.exe (from beside this script) and
rem ROOT\connection.json, writes the native messaging host manifest and registers it for Google
rem Chrome, Chromium, Microsoft Edge and Brave under HKCU, then prints the agent registration lines.
rem An existing connection.json is kept, so agents registered earlier keep working.
setlocal EnableExtensions
set "VERSION=1.0.4"
set "HOST=com.quorvane.chrome_connector"
set "EXTENSION_ID=%~1"
if "%EXTENSION_ID%"=="" set "EXTENSION_ID=pimnianmmigjhblapeeaimgcdhjfnhfd"
set "ROOT=%~2"
if "%ROOT%"=="" set "ROOT=%LOCALAPPDATA%\Quorvane\chrome-quorvane"
set "SOURCE=%~dp0chrome-quorvane.exe"
set "TARGET_DIR=%ROOT%\versions\%VERSION%"
set "TARGET=%TARGET_DIR%\chrome-quorvane.exe"
set "MANIFEST=%ROOT%\%HOST%.json"

if not exist "%SOURCE%" (
  echo Chrome Quorvane: chrome-quorvane.exe was not found next to install.cmd. 1>&2
  exit /b 1
)
rem Outcomes are checked by their effect: not every cmd sets the exit status of its built-ins.
if not exist "%TARGET_DIR%\" mkdir "%TARGET_DIR%"
if not exist "%TARGET_DIR%\" goto failed
copy /y "%SOURCE%" "%TARGET%" >nul
if not exist "%TARGET%" goto failed

if exist "%ROOT%\connection.json" goto settings_ready
rem The channel (40 hex digits) and the secret (64) come from the system's cryptographic generator.
set "RANDOM_HEX="
for /f "usebackq delims=" %%h in (`powershell -NoProfile -NonInteractive -Command "$b = New-Object byte[] 52; [Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($b); -join ($b | ForEach-Object { $_.ToString('x2') })" 2^>nul`) do set "RANDOM_HEX=%%h"
if "%RANDOM_HEX%"=="" (
  echo Chrome Quorvane: Windows PowerShell is needed to make the connector's secret. 1>&2
  exit /b 1
)
> "%ROOT%\connection.json" echo {"channel":"%RANDOM_HEX:~0,40%","secret":"%RANDOM_HEX:~40,64%","clients":[]}
:settings_ready

set "JSON_PATH=%TARGET:\=\\%"
> "%MANIFEST%" echo {
>> "%MANIFEST%" echo   "name": "%HOST%",
>> "%MANIFEST%" echo   "description": "Chrome Quorvane connector",
>> "%MANIFEST%" echo   "path": "%JSON_PATH%",
>> "%MANIFEST%" echo   "type": "stdio",
>> "%MANIFEST%" echo   "allowed_origins": ["chrome-extension://%EXTENSION_ID%/"]
>> "%MANIFEST%" echo }
for %%b in ("Google\Chrome" "Chromium" "Microsoft\Edge" "BraveSoftware\Brave-Browser") do (
  reg add "HKCU\Software\%%~b\NativeMessagingHosts\%HOST%" /ve /t REG_SZ /d "%MANIFEST%" /f >nul
  if errorlevel 1 goto failed
  echo Registered the native host for HKCU\Software\%%~b
)

echo.
echo Installed chrome-quorvane %VERSION% at %TARGET%
echo Allowed extension: chrome-extension://%EXTENSION_ID%/
echo Register the connector with your agent:
echo   codex mcp add chrome-quorvane -- "%TARGET%" mcp
echo   claude mcp add --scope user chrome-quorvane -- "%TARGET%" mcp
echo   gemini mcp add --scope user chrome-quorvane "%TARGET%" mcp
exit /b 0

:failed
echo Chrome Quorvane: the installation did not complete. 1>&2
exit /b 1
