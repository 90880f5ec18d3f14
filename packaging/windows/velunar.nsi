; The VELUNAR installer: installs for the current user alone (no administrator rights asked), Start-menu
; entries, the browser extension's folder with its page, and an uninstaller.
;   /S                 silent
;   /AGENT=1 | 0       start the agent (velunar.exe --agent) at this user's logon, or not; without it a silent
;                      install keeps what the last install chose (a first install: off)
;   /POLICY=<file>     the extension's site maps for Chrome and Edge: a UTF-8 file holding the "sites" object
;   /PORT=<n>          the link's port for the extension (1024-65535), by the same policy
;   /SETTINGS=<file>   the administrator's settings for every user of the computer, in velunar.INI's format:
;                      copied to %ProgramData%\VELUNAR\velunar.INI, owned by the Administrators group, readable by
;                      all users and changeable by administrators only. Needs administrator rights. The uninstaller
;                      leaves it: other users of the computer may still have the program.
;   /D=<folder>        the folder (last on the command line, unquoted)
; The policy goes under HKLM when the installer runs with administrator rights, else under HKCU; where it
; cannot be written (Windows lets only administrators write either), the installer stops before installing
; anything and says so.
; What it did is written to %TEMP%\velunar-setup.log.
; Built by scripts/build-windows.sh: makensis -DVERSION=<x.y> -DSOURCE=<program folder> -DFILELIST=<nsh> -DOUTFILE=<exe>
; 64-bit, like the program: it runs where the program runs (and under wine64).
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

Name "VELUNAR ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\VELUNAR"
InstallDirRegKey HKCU "Software\VELUNAR" "InstallDir"
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VELUNAR"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define AGENT_VALUE "VELUNAR agent"
!define EXTENSION_ID "kialeglolphonimcgedbmfiekiiidpnc"
!define CHROME_POLICY "Software\Policies\Google\Chrome\3rdparty\extensions\${EXTENSION_ID}\policy"
!define EDGE_POLICY "Software\Policies\Microsoft\Edge\3rdparty\extensions\${EXTENSION_ID}\policy"
; A map for a few dozen sites is a few KiB; anything near this is not a map.
!define POLICY_MAX_BYTES 65536
; The predefined keys as the registry functions take them on 64-bit Windows (sign-extended).
!define HANDLE_HKCU -2147483647
!define HANDLE_HKLM -2147483646
; Which values the policy holds, as recorded for the uninstaller.
!define POLICY_SITES 1
!define POLICY_PORT 2
; The administrator's settings folder and file: owned by the Administrators group, full control for them and SYSTEM,
; read for users, nothing inherited from %ProgramData% (which lets any user add files to a folder there).
!define MANAGED_SDDL "O:BAG:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;GRGX;;;BU)"
; OWNER | DACL | PROTECTED_DACL
!define MANAGED_SECURITY_INFO 0x80000005

Var Log            ; handle of %TEMP%\velunar-setup.log
Var AgentChoice    ; "1", "0", or "" when /AGENT was not given
Var PolicyFile
Var PolicyPort
Var PolicyRoot     ; HKLM or HKCU
Var PolicyText     ; the sites object as UTF-16 in memory, 0 when not given
Var PolicyChars    ; its length in characters, without the closing NUL
Var SettingsFile   ; /SETTINGS, "" when not given

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Thai"

LangString SecProgramName ${LANG_ENGLISH} "VELUNAR"
LangString SecProgramName ${LANG_THAI} "VELUNAR"
LangString SecAgentName ${LANG_ENGLISH} "Start the agent at logon"
LangString SecAgentName ${LANG_THAI} "เริ่ม agent เมื่อเข้าสู่ระบบ"
LangString SecProgramText ${LANG_ENGLISH} "The program, velunar-read, the browser extension's folder and its page."
LangString SecProgramText ${LANG_THAI} "โปรแกรม velunar-read โฟลเดอร์ส่วนขยายเบราว์เซอร์และหน้าคำอธิบาย"
LangString SecAgentText ${LANG_ENGLISH} "Runs VELUNAR without a window at each logon of this user, for web pages and the browser extension. Leave it off where the clerk works the VELUNAR window: both would read every card."
LangString SecAgentText ${LANG_THAI} "เปิด VELUNAR แบบไม่มีหน้าต่างทุกครั้งที่ผู้ใช้นี้เข้าสู่ระบบ เพื่อส่งข้อมูลบัตรให้หน้าเว็บและส่วนขยายเบราว์เซอร์ อย่าเลือกหากพนักงานใช้หน้าต่างโปรแกรม VELUNAR เพราะบัตรแต่ละใบจะถูกอ่านสองครั้ง"

; One line to the log file and, once the files page shows, to its list.
!macro Log text
    FileWriteUTF16LE $Log "${text}$\r$\n"
!macroend
!macro LogDetail text
    !insertmacro Log "${text}"
    DetailPrint "${text}"
!macroend

; Stops the installer before anything is installed: the reason in the log and, unless silent, in a box.
!macro Refuse text
    !insertmacro Log "refused: ${text}"
    MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
    Abort
!macroend

; Writes the sites object and the port into one browser's policy key under ROOT (HANDLE: the same key for
; the registry functions). The text can be longer than the installer's own strings, hence the direct calls.
!macro WritePolicyKey ROOT HANDLE KEY
    ${If} $PolicyText != 0
        StrCpy $1 "${KEY}"
        System::Call 'advapi32::RegCreateKeyExW(p ${HANDLE}, w r1, i 0, p 0, i 0, i 0x20006, p 0, *p .r2, p 0) i .r0'
        ${If} $0 = 0
            IntOp $3 $PolicyChars + 1
            IntOp $3 $3 * 2
            StrCpy $4 "sites"
            System::Call 'advapi32::RegSetValueExW(p r2, w r4, i 0, i 1, p $PolicyText, i r3) i .r0'
            System::Call 'advapi32::RegCloseKey(p r2)'
        ${EndIf}
        ${If} $0 = 0
            !insertmacro LogDetail "browser policy: ${ROOT}\${KEY}: sites, $PolicyChars characters"
        ${Else}
            !insertmacro LogDetail "browser policy: could not write ${ROOT}\${KEY}: sites (error $0)"
            SetErrorLevel 2
        ${EndIf}
    ${EndIf}
    ${If} $PolicyPort != ""
        ClearErrors
        WriteRegDWORD ${ROOT} "${KEY}" "port" $PolicyPort
        ${If} ${Errors}
            !insertmacro LogDetail "browser policy: could not write ${ROOT}\${KEY}: port"
            SetErrorLevel 2
        ${Else}
            !insertmacro LogDetail "browser policy: ${ROOT}\${KEY}: port $PolicyPort"
        ${EndIf}
    ${EndIf}
!macroend

!macro WritePolicy ROOT HANDLE
    !insertmacro WritePolicyKey ${ROOT} ${HANDLE} "${CHROME_POLICY}"
    !insertmacro WritePolicyKey ${ROOT} ${HANDLE} "${EDGE_POLICY}"
    ; What the uninstaller removes: the values written here, added to an earlier install's.
    ReadRegDWORD $0 HKCU "Software\VELUNAR" "Policy${ROOT}"
    IntOp $0 $0 + 0
    ${If} $PolicyText != 0
        IntOp $0 $0 | ${POLICY_SITES}
    ${EndIf}
    ${If} $PolicyPort != ""
        IntOp $0 $0 | ${POLICY_PORT}
    ${EndIf}
    WriteRegDWORD HKCU "Software\VELUNAR" "Policy${ROOT}" $0
!macroend

; One value an install wrote; what is left is said (an uninstall without administrator rights cannot remove
; what an elevated install wrote under HKLM).
!macro RemovePolicyValue ROOT HANDLE KEY NAME
    DeleteRegValue ${ROOT} "${KEY}" "${NAME}"
    StrCpy $2 "${KEY}"
    StrCpy $3 "${NAME}"
    System::Call 'advapi32::RegGetValueW(p ${HANDLE}, w r2, w r3, i 0xffff, p 0, p 0, p 0) i .r4'
    ${If} $4 = 0
        DetailPrint "Left ${ROOT}\${KEY}: ${NAME} (removing it needs administrator rights)"
    ${EndIf}
!macroend

; The values an install wrote (MASK: POLICY_SITES, POLICY_PORT), then the keys they leave empty up to
; Software\Policies; a key that holds anything else stays.
!macro RemovePolicyKey ROOT HANDLE MASK KEY BROWSER_KEY
    IntOp $1 ${MASK} & ${POLICY_SITES}
    ${If} $1 <> 0
        !insertmacro RemovePolicyValue ${ROOT} ${HANDLE} "${KEY}" "sites"
    ${EndIf}
    IntOp $1 ${MASK} & ${POLICY_PORT}
    ${If} $1 <> 0
        !insertmacro RemovePolicyValue ${ROOT} ${HANDLE} "${KEY}" "port"
    ${EndIf}
    DeleteRegKey /ifempty ${ROOT} "${KEY}"
    DeleteRegKey /ifempty ${ROOT} "${BROWSER_KEY}\3rdparty\extensions\${EXTENSION_ID}"
    DeleteRegKey /ifempty ${ROOT} "${BROWSER_KEY}\3rdparty\extensions"
    DeleteRegKey /ifempty ${ROOT} "${BROWSER_KEY}\3rdparty"
    DeleteRegKey /ifempty ${ROOT} "${BROWSER_KEY}"
!macroend

!macro RemovePolicy ROOT HANDLE MASK
    ${If} ${MASK} <> 0
        !insertmacro RemovePolicyKey ${ROOT} ${HANDLE} ${MASK} "${CHROME_POLICY}" "Software\Policies\Google\Chrome"
        DeleteRegKey /ifempty ${ROOT} "Software\Policies\Google"
        !insertmacro RemovePolicyKey ${ROOT} ${HANDLE} ${MASK} "${EDGE_POLICY}" "Software\Policies\Microsoft\Edge"
        DeleteRegKey /ifempty ${ROOT} "Software\Policies\Microsoft"
    ${EndIf}
!macroend

Section "!$(SecProgramName)" SecProgram
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\VELUNAR"
    CreateShortcut "$SMPROGRAMS\VELUNAR\VELUNAR.lnk" "$INSTDIR\velunar.exe"
    CreateShortcut "$SMPROGRAMS\VELUNAR\VELUNAR browser extension.lnk" "$INSTDIR\browser-extension.html"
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
    !insertmacro LogDetail "installed VELUNAR ${VERSION} into $INSTDIR"
    ; The agent section puts it back when chosen; otherwise a reinstall turns it off.
    DeleteRegValue HKCU "${RUN_KEY}" "${AGENT_VALUE}"
SectionEnd

Section /o "$(SecAgentName)" SecAgent
    WriteRegStr HKCU "${RUN_KEY}" "${AGENT_VALUE}" '"$INSTDIR\velunar.exe" --agent'
SectionEnd

Section "-Agent and policy"
    ${If} ${SectionIsSelected} ${SecAgent}
        !insertmacro LogDetail "agent at logon: on (HKCU\${RUN_KEY}, $\"${AGENT_VALUE}$\")"
    ${Else}
        !insertmacro LogDetail "agent at logon: off"
    ${EndIf}
    ${If} $PolicyText == 0
    ${AndIf} $PolicyPort == ""
        !insertmacro LogDetail "browser policy: none given (/POLICY, /PORT), left as it was"
        Return
    ${EndIf}
    ${If} $PolicyRoot == HKLM
        !insertmacro WritePolicy HKLM ${HANDLE_HKLM}
    ${Else}
        !insertmacro WritePolicy HKCU ${HANDLE_HKCU}
    ${EndIf}
    ${If} $PolicyText != 0
        System::Free $PolicyText
        StrCpy $PolicyText 0
    ${EndIf}
SectionEnd

; Gives path $0 the administrator's settings' owner and access; $1 is 0 when it failed.
Function ProtectManaged
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${MANAGED_SDDL}", i 1, *p .r2, p 0) i .r1'
    ${If} $1 <> 0
        System::Call 'advapi32::SetFileSecurityW(w r0, i ${MANAGED_SECURITY_INFO}, p r2) i .r1'
        System::Call 'kernel32::LocalFree(p r2)'
    ${EndIf}
FunctionEnd

Section "-Administrator's settings"
    ${If} $SettingsFile == ""
        Return
    ${EndIf}
    SetShellVarContext all
    StrCpy $3 "$APPDATA\VELUNAR"
    SetShellVarContext current
    CreateDirectory "$3"
    StrCpy $0 "$3"
    Call ProtectManaged
    ${If} $1 = 0
        !insertmacro LogDetail "administrator's settings: could not protect $3; the file was not installed"
        Return
    ${EndIf}
    ClearErrors
    CopyFiles /SILENT "$SettingsFile" "$3\velunar.INI"
    ${If} ${Errors}
        !insertmacro LogDetail "administrator's settings: could not copy $SettingsFile to $3\velunar.INI"
        Return
    ${EndIf}
    StrCpy $0 "$3\velunar.INI"
    Call ProtectManaged
    ${If} $1 = 0
        ; A file the program would take for anyone's: not left behind.
        Delete "$3\velunar.INI"
        !insertmacro LogDetail "administrator's settings: could not protect $3\velunar.INI; the file was removed"
        Return
    ${EndIf}
    !insertmacro LogDetail "administrator's settings: $SettingsFile installed as $3\velunar.INI"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(SecProgramText)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecAgent} $(SecAgentText)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Reads $PolicyFile whole into $PolicyText (UTF-16), or refuses it. Not a JSON parser: it holds the text to
; what the browser takes as the sites object at all (UTF-8, one object) and catches the usual wrong files.
Function LoadPolicyFile
    ClearErrors
    FileOpen $0 "$PolicyFile" r
    ${If} ${Errors}
        !insertmacro Refuse "/POLICY: cannot open $PolicyFile"
    ${EndIf}
    FileSeek $0 0 END $1
    FileSeek $0 0 SET
    ${If} $1 = 0
        FileClose $0
        !insertmacro Refuse "/POLICY: $PolicyFile is empty"
    ${EndIf}
    ${If} $1 > ${POLICY_MAX_BYTES}
        FileClose $0
        !insertmacro Refuse "/POLICY: $PolicyFile is larger than ${POLICY_MAX_BYTES} bytes"
    ${EndIf}
    ; Zeroed, one byte more than the file: the text ends with a NUL.
    IntOp $2 $1 + 1
    System::Alloc $2
    Pop $2
    System::Call 'kernel32::ReadFile(p r0, p r2, i r1, *i .r3, p 0) i .r4'
    FileClose $0
    ${If} $4 = 0
    ${OrIf} $3 <> $1
        System::Free $2
        !insertmacro Refuse "/POLICY: $PolicyFile could not be read whole"
    ${EndIf}
    ; A NUL inside is a UTF-16 file (what PowerShell's > writes) or no text at all.
    System::Call 'kernel32::lstrlenA(p r2) i .r4'
    ${If} $4 <> $1
        System::Free $2
        !insertmacro Refuse "/POLICY: $PolicyFile is not UTF-8 text (save it as UTF-8)"
    ${EndIf}
    ; Notepad's byte-order mark is no part of the text.
    StrCpy $5 $2
    ${If} $1 >= 3
        System::Call '*$2(&i1 .r6, &i1 .r7, &i1 .r8)'
        IntOp $6 $6 & 0xFF
        IntOp $7 $7 & 0xFF
        IntOp $8 $8 & 0xFF
        ${If} $6 = 0xEF
        ${AndIf} $7 = 0xBB
        ${AndIf} $8 = 0xBF
            System::Int64Op $2 + 3
            Pop $5
            IntOp $1 $1 - 3
        ${EndIf}
    ${EndIf}
    StrCpy $PolicyChars 0
    ${If} $1 > 0
        System::Call 'kernel32::MultiByteToWideChar(i 65001, i 8, p r5, i r1, p 0, i 0) i .r9'
        StrCpy $PolicyChars $9
    ${EndIf}
    ${If} $PolicyChars = 0
        System::Free $2
        !insertmacro Refuse "/POLICY: $PolicyFile is not UTF-8 text (save it as UTF-8)"
    ${EndIf}
    IntOp $3 $PolicyChars + 1
    IntOp $3 $3 * 2
    System::Alloc $3
    Pop $PolicyText
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 8, p r5, i r1, p $PolicyText, i $PolicyChars) i .r9'
    System::Free $2

    ; Its first and last characters, blanks aside, must be those of one object.
    System::Call 'kernel32::lstrcpynW(w .r0, p $PolicyText, i ${NSIS_MAX_STRLEN})'
    Call TrimBlanks
    StrCpy $1 $0 1
    IntOp $3 $PolicyChars - ${NSIS_MAX_STRLEN}
    IntOp $3 $3 + 1
    ${If} $3 < 0
        StrCpy $3 0
    ${EndIf}
    IntOp $3 $3 * 2
    System::Int64Op $PolicyText + $3
    Pop $3
    System::Call 'kernel32::lstrcpynW(w .r0, p r3, i ${NSIS_MAX_STRLEN})'
    Call TrimBlanks
    StrCpy $2 $0 1 -1
    ${If} $1 != "{"
    ${OrIf} $2 != "}"
        !insertmacro Refuse "/POLICY: $PolicyFile does not hold one JSON object { ... }"
    ${EndIf}
    ; The whole Linux policy file, or the options page's export, instead of the object under "sites".
    StrCpy $1 '"3rdparty"'
    System::Call 'shlwapi::StrStrW(p $PolicyText, w r1) p .r2'
    StrCpy $1 '"sites"'
    System::Call 'shlwapi::StrStrW(p $PolicyText, w r1) p .r3'
    ${If} $2 P<> 0
    ${OrIf} $3 P<> 0
        !insertmacro Refuse "/POLICY: $PolicyFile must hold the object under $\"sites$\" (origin: list of fields), not a whole policy or export file"
    ${EndIf}
FunctionEnd

; $0 without the blanks (space, tab, CR, LF) at both ends.
Function TrimBlanks
    ${Do}
        StrCpy $9 $0 1
        ${If} $9 == " "
        ${OrIf} $9 == "$\t"
        ${OrIf} $9 == "$\r"
        ${OrIf} $9 == "$\n"
            StrCpy $0 $0 "" 1
        ${Else}
            ${Break}
        ${EndIf}
    ${Loop}
    ${Do}
        StrCpy $9 $0 1 -1
        ${If} $9 == " "
        ${OrIf} $9 == "$\t"
        ${OrIf} $9 == "$\r"
        ${OrIf} $9 == "$\n"
            StrCpy $0 $0 -1
        ${Else}
            ${Break}
        ${EndIf}
    ${Loop}
FunctionEnd

Function .onInit
    StrCpy $PolicyText 0
    FileOpen $Log "$TEMP\velunar-setup.log" w
    FileWriteWord $Log 0xFEFF
    ${GetParameters} $R0
    !insertmacro Log "VELUNAR ${VERSION} setup: $R0"

    ClearErrors
    ${GetOptions} $R0 "/AGENT=" $AgentChoice
    ${If} ${Errors}
        StrCpy $AgentChoice ""
        ; An earlier install's choice stands until it is changed.
        ReadRegStr $0 HKCU "${RUN_KEY}" "${AGENT_VALUE}"
        ${If} $0 != ""
            !insertmacro SelectSection ${SecAgent}
        ${EndIf}
    ${ElseIf} $AgentChoice == "1"
        !insertmacro SelectSection ${SecAgent}
    ${ElseIf} $AgentChoice != "0"
        !insertmacro Refuse "/AGENT takes 1 (start the agent at logon) or 0, not $\"$AgentChoice$\""
    ${EndIf}

    ClearErrors
    ${GetOptions} $R0 "/PORT=" $PolicyPort
    ${If} ${Errors}
        StrCpy $PolicyPort ""
    ${Else}
        IntOp $0 $PolicyPort + 0
        ${If} "$0" != "$PolicyPort"
        ${OrIf} $0 < 1024
        ${OrIf} $0 > 65535
            !insertmacro Refuse "/PORT takes a port number from 1024 to 65535, not $\"$PolicyPort$\""
        ${EndIf}
    ${EndIf}

    ClearErrors
    ${GetOptions} $R0 "/POLICY=" $PolicyFile
    ${If} ${Errors}
        StrCpy $PolicyFile ""
    ${ElseIf} $PolicyFile == ""
        !insertmacro Refuse "/POLICY names no file"
    ${Else}
        Call LoadPolicyFile
    ${EndIf}

    ClearErrors
    ${GetOptions} $R0 "/SETTINGS=" $SettingsFile
    ${If} ${Errors}
        StrCpy $SettingsFile ""
    ${ElseIf} $SettingsFile == ""
        !insertmacro Refuse "/SETTINGS names no file"
    ${ElseIfNot} ${FileExists} "$SettingsFile"
        !insertmacro Refuse "/SETTINGS: cannot open $SettingsFile"
    ${Else}
        UserInfo::GetAccountType
        Pop $0
        ${If} $0 != "Admin"
            !insertmacro Refuse "/SETTINGS needs administrator rights: the administrator's settings are for every user of the computer. Run the installer as administrator."
        ${EndIf}
        !insertmacro Log "administrator's settings: $SettingsFile, to be installed"
    ${EndIf}

    ${If} $PolicyFile != ""
    ${OrIf} $PolicyPort != ""
        UserInfo::GetAccountType
        Pop $0
        ${If} $0 == "Admin"
            StrCpy $PolicyRoot HKLM
            StrCpy $1 ${HANDLE_HKLM}
        ${Else}
            StrCpy $PolicyRoot HKCU
            StrCpy $1 ${HANDLE_HKCU}
        ${EndIf}
        ; Found out now, not after the files are in: Windows lets only administrators write the policies.
        StrCpy $2 "Software\Policies"
        System::Call 'advapi32::RegOpenKeyExW(p r1, w r2, i 0, i 0x0004, *p .r3) i .r4'
        ${If} $4 <> 0
            !insertmacro Refuse "The browser policy (/POLICY, /PORT) needs administrator rights: $PolicyRoot\Software\Policies cannot be written (error $4). Run the installer as administrator, or push browser-policy-example.reg by group policy."
        ${EndIf}
        System::Call 'advapi32::RegCloseKey(p r3)'
        !insertmacro Log "browser policy: to be written under $PolicyRoot (installer account type: $0)"
    ${EndIf}
FunctionEnd

Function .onInstFailed
    !insertmacro Log "the installation failed"
FunctionEnd

; The settings file beside the program and the data folder (Documents\VELUNAR) are the clerk's:
; the uninstaller leaves them.
Section "Uninstall"
    SetShellVarContext current
    ReadRegStr $0 HKCU "${RUN_KEY}" "${AGENT_VALUE}"
    ${If} $0 == '"$INSTDIR\velunar.exe" --agent'
        DeleteRegValue HKCU "${RUN_KEY}" "${AGENT_VALUE}"
    ${EndIf}
    ReadRegDWORD $0 HKCU "Software\VELUNAR" "PolicyHKLM"
    !insertmacro RemovePolicy HKLM ${HANDLE_HKLM} $0
    ReadRegDWORD $0 HKCU "Software\VELUNAR" "PolicyHKCU"
    !insertmacro RemovePolicy HKCU ${HANDLE_HKCU} $0

    Delete "$SMPROGRAMS\VELUNAR\VELUNAR.lnk"
    Delete "$SMPROGRAMS\VELUNAR\VELUNAR browser extension.lnk"
    Delete "$SMPROGRAMS\VELUNAR\Uninstall VELUNAR.lnk"
    RMDir "$SMPROGRAMS\VELUNAR"
    !include "${FILELIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\VELUNAR"
SectionEnd

