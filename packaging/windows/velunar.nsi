; The VELUNAR installer: installs for the current user alone (no administrator rights asked),
; a Start-menu entry and an uninstaller; `velunar-setup-<version>.exe /S` installs silently and
; `/D=<folder>` (last on the command line) chooses the folder.
; Built by scripts/build-windows.sh: makensis -DVERSION=<x.y> -DSOURCE=<program folder> -DOUTFILE=<exe>
; 64-bit, like the program: it runs where the program runs (and under wine64).
Target amd64-unicode
!include "MUI2.nsh"

Name "VELUNAR ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\VELUNAR"
InstallDirRegKey HKCU "Software\VELUNAR" "InstallDir"
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VELUNAR"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Thai"

Section "VELUNAR"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\VELUNAR"
    CreateShortcut "$SMPROGRAMS\VELUNAR\VELUNAR.lnk" "$INSTDIR\velunar.exe"
    CreateShortcut "$SMPROGRAMS\VELUNAR\Uninstall VELUNAR.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKCU "Software\VELUNAR" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "VELUNAR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "VELUNAR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velunar.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The settings file beside the program and the data folder (Documents\VELUNAR) are the clerk's:
; the uninstaller leaves them.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\VELUNAR\VELUNAR.lnk"
    Delete "$SMPROGRAMS\VELUNAR\Uninstall VELUNAR.lnk"
    RMDir "$SMPROGRAMS\VELUNAR"
    !include "${FILELIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\VELUNAR"
SectionEnd
