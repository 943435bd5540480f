@echo off
setlocal EnableExtensions EnableDelayedExpansion
rem Korvi Pharma updater: waits for the program to end, backs up the
rem installed copy, unpacks the package, checks the publisher signature of
rem the new code, copies it over the installed copy, verifies it, starts the
rem new program and restores the backup when copying or verifying fails.
rem Every path comes from the KORVI_UPDATE_* environment variables.

set "APP_EXE=korvi_pharma_management.exe"
set "XCOPY_SWITCHES=/E /H /C /I /Y /R"
set "ROBOCOPY_SWITCHES=/E /R:1 /W:1 /NFL /NDL /NJH /NJS /NC /NS"
set "POWERSHELL=!SystemRoot!\System32\WindowsPowerShell\v1.0\powershell.exe"
set "UNPACK_DIR=!TEMP!\korvi_pharma_hidden_xcopy_update_!RANDOM!_!RANDOM!"
set "PID_FILE=!TEMP!\korvi_pharma_pid_!RANDOM!_!RANDOM!.txt"
set "BACKUP_DIR=!KORVI_UPDATE_BACKUP_ROOT!\pre-update-!KORVI_UPDATE_FROM!-to-!KORVI_UPDATE_TO!-!RANDOM!-!RANDOM!"
set "BACKUP_READY=0"
set "WAITS=0"

>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_STARTED
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_ZIP=!KORVI_UPDATE_ZIP!
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_PID=!KORVI_UPDATE_PID!
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_INSTALL_DIR=!KORVI_UPDATE_INSTALL_DIR!

if not exist "!KORVI_UPDATE_ZIP!" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_ZIP_NOT_FOUND=!KORVI_UPDATE_ZIP!
  exit /b 2
)

:wait_for_exit
set "STILL_RUNNING=0"
tasklist /FI "PID eq !KORVI_UPDATE_PID!" /NH >"!PID_FILE!" 2>nul
for /f "usebackq tokens=2" %%P in ("!PID_FILE!") do if "%%P"=="!KORVI_UPDATE_PID!" set "STILL_RUNNING=1"
del /q "!PID_FILE!" >nul 2>&1
if "!STILL_RUNNING!"=="1" (
  set /a WAITS+=1
  if !WAITS! geq 90 (
    >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_WAIT_TIMEOUT
    exit /b 10
  )
  timeout /t 1 /nobreak >nul
  goto wait_for_exit
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_WAIT_DONE
timeout /t 3 /nobreak >nul

if exist "!KORVI_UPDATE_INSTALL_DIR!\!APP_EXE!" (
  if not exist "!KORVI_UPDATE_BACKUP_ROOT!" mkdir "!KORVI_UPDATE_BACKUP_ROOT!"
  mkdir "!BACKUP_DIR!"
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_BACKUP_START=!BACKUP_DIR!
  xcopy "!KORVI_UPDATE_INSTALL_DIR!\*" "!BACKUP_DIR!\" !XCOPY_SWITCHES! >nul
  if errorlevel 2 (
    robocopy "!KORVI_UPDATE_INSTALL_DIR!" "!BACKUP_DIR!" !ROBOCOPY_SWITCHES! >nul
    if errorlevel 8 (
      >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_BACKUP
      exit /b 9
    )
  )
  if not exist "!BACKUP_DIR!\!APP_EXE!" (
    >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_BACKUP_EXE_MISSING
    exit /b 9
  )
  set "BACKUP_READY=1"
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_BACKUP_READY=!BACKUP_DIR!
)

if exist "!UNPACK_DIR!" rmdir /s /q "!UNPACK_DIR!"
mkdir "!UNPACK_DIR!"
where tar.exe >nul 2>&1
if errorlevel 1 (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_TAR_NOT_FOUND
  exit /b 3
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_EXTRACT_START=!UNPACK_DIR!
tar.exe -xf "!KORVI_UPDATE_ZIP!" -C "!UNPACK_DIR!" >>"!KORVI_UPDATE_LOG!" 2>&1
if errorlevel 1 (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_EXTRACT
  exit /b 4
)

set "SOURCE_DIR="
if exist "!UNPACK_DIR!\app\!APP_EXE!" set "SOURCE_DIR=!UNPACK_DIR!\app"
if not defined SOURCE_DIR call :find_nested_app
if not defined SOURCE_DIR if exist "!UNPACK_DIR!\!APP_EXE!" set "SOURCE_DIR=!UNPACK_DIR!"
if not defined SOURCE_DIR call :find_anywhere
if not defined SOURCE_DIR (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_SOURCE_APP_DIR_NOT_FOUND
  exit /b 5
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_SOURCE_APP_DIR=!SOURCE_DIR!
if not exist "!SOURCE_DIR!\!APP_EXE!" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_SOURCE_EXE_NOT_FOUND
  exit /b 5
)

rem Every .exe and .dll of the new program and its module are code: each
rem must carry the expected publisher's valid signature.
"!POWERSHELL!" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File "!KORVI_UPDATE_DIR!\korvi_pharma_verify_authenticode.ps1" -AppDir "!SOURCE_DIR!" -ExpectedThumbprint "!KORVI_UPDATE_THUMBPRINT!" >>"!KORVI_UPDATE_LOG!" 2>&1
set "CODE=!errorlevel!"
if not "!CODE!"=="0" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_SOURCE_AUTHENTICODE_CODE=!CODE!
  exit /b 12
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_SOURCE_AUTHENTICODE_VERIFIED

if not exist "!KORVI_UPDATE_INSTALL_DIR!" mkdir "!KORVI_UPDATE_INSTALL_DIR!"
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_XCOPY_START
xcopy "!SOURCE_DIR!\*" "!KORVI_UPDATE_INSTALL_DIR!\" !XCOPY_SWITCHES! >nul
set "CODE=!errorlevel!"
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_XCOPY_CODE=!CODE!
if !CODE! geq 2 (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_ROBOCOPY_FALLBACK_START
  robocopy "!SOURCE_DIR!" "!KORVI_UPDATE_INSTALL_DIR!" !ROBOCOPY_SWITCHES! >nul
  set "CODE=!errorlevel!"
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_ROBOCOPY_CODE=!CODE!
  if !CODE! geq 8 (
    >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_COPY
    goto restore
  )
)

if not exist "!KORVI_UPDATE_INSTALL_DIR!\!APP_EXE!" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_INSTALLED_EXE_NOT_FOUND
  goto restore
)
if not exist "!SOURCE_DIR!\data\app.so" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_SOURCE_APP_SO_NOT_FOUND
  goto restore
)
if not exist "!KORVI_UPDATE_INSTALL_DIR!\data\app.so" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_INSTALLED_APP_SO_NOT_FOUND
  goto restore
)
fc.exe /b "!SOURCE_DIR!\!APP_EXE!" "!KORVI_UPDATE_INSTALL_DIR!\!APP_EXE!" >nul 2>&1
if errorlevel 1 (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_EXE_VERIFY
  goto restore
)
fc.exe /b "!SOURCE_DIR!\data\app.so" "!KORVI_UPDATE_INSTALL_DIR!\data\app.so" >nul 2>&1
if errorlevel 1 (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_APP_SO_VERIFY
  goto restore
)
"!POWERSHELL!" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File "!KORVI_UPDATE_DIR!\korvi_pharma_verify_authenticode.ps1" -AppDir "!KORVI_UPDATE_INSTALL_DIR!" -ExpectedThumbprint "!KORVI_UPDATE_THUMBPRINT!" >>"!KORVI_UPDATE_LOG!" 2>&1
set "CODE=!errorlevel!"
if not "!CODE!"=="0" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_INSTALLED_AUTHENTICODE_CODE=!CODE!
  goto restore
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_INSTALLED_AUTHENTICODE_VERIFIED

>"!KORVI_UPDATE_INSTALL_DIR!\installed-manifest.txt" echo APP_NAME=Korvi Pharma Management
>>"!KORVI_UPDATE_INSTALL_DIR!\installed-manifest.txt" echo VERSION=!KORVI_UPDATE_TO!
>>"!KORVI_UPDATE_INSTALL_DIR!\installed-manifest.txt" echo BUILD=!KORVI_UPDATE_BUILD!
>>"!KORVI_UPDATE_INSTALL_DIR!\installed-manifest.txt" echo UPDATED_AT=!date! !time!
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_COPY_VERIFIED

>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_START_APP
start "" /D "!KORVI_UPDATE_INSTALL_DIR!" "!KORVI_UPDATE_INSTALL_DIR!\!APP_EXE!"
timeout /t 5 /nobreak >nul
set "RELAUNCHED=0"
"!SystemRoot!\System32\tasklist.exe" /FI "IMAGENAME eq !APP_EXE!" /FO CSV /NH >"!PID_FILE!" 2>nul
for /f "usebackq tokens=1 delims=," %%N in ("!PID_FILE!") do if /i "%%~N"=="!APP_EXE!" set "RELAUNCHED=1"
del /q "!PID_FILE!" >nul 2>&1
if not "!RELAUNCHED!"=="1" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_RELAUNCH_VERIFY
  exit /b 8
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_APP_RELAUNCHED
exit /b 0

:restore
if not "!BACKUP_READY!"=="1" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_ROLLBACK_UNAVAILABLE_NO_PREVIOUS_INSTALL
  exit /b 7
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_ROLLBACK_START=!BACKUP_DIR!
xcopy "!BACKUP_DIR!\*" "!KORVI_UPDATE_INSTALL_DIR!\" !XCOPY_SWITCHES! >nul
if errorlevel 2 (
  robocopy "!BACKUP_DIR!" "!KORVI_UPDATE_INSTALL_DIR!" !ROBOCOPY_SWITCHES! >nul
  if errorlevel 8 (
    >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_RESTORE
    exit /b 11
  )
)
if not exist "!KORVI_UPDATE_INSTALL_DIR!\!APP_EXE!" (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_ROLLBACK_EXE_MISSING
  exit /b 11
)
fc.exe /b "!BACKUP_DIR!\!APP_EXE!" "!KORVI_UPDATE_INSTALL_DIR!\!APP_EXE!" >nul 2>&1
if errorlevel 1 (
  >>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_FAILED_ROLLBACK_EXE_VERIFY
  exit /b 11
)
>>"!KORVI_UPDATE_LOG!" echo [!date! !time!] CMD_HIDDEN_XCOPY_ROLLBACK_VERIFIED
exit /b 7

rem The "app" folder of a folder directly inside the unpack folder.
:find_nested_app
setlocal DisableDelayedExpansion
set "FOUND="
for /d %%D in ("%UNPACK_DIR%\*") do if not defined FOUND if exist "%%~fD\app\%APP_EXE%" set "FOUND=%%~fD\app"
endlocal & set "SOURCE_DIR=%FOUND%"
exit /b 0

rem Any folder below the unpack folder that holds the program.
:find_anywhere
setlocal DisableDelayedExpansion
set "FOUND="
for /r "%UNPACK_DIR%" %%F in (%APP_EXE%) do if not defined FOUND if exist "%%~fF" set "FOUND=%%~dpF"
if defined FOUND set "FOUND=%FOUND:~0,-1%"
endlocal & set "SOURCE_DIR=%FOUND%"
exit /b 0
