; The DERVALON installer for Windows: a per-user install, no administrator rights.
;
; makensis defines, given by packaging/windows/CMakeLists.txt:
;   VERSION      the product version, three numbers ("1.1.4")
;   IDENTIFIER   the application identifier: the Add/Remove Programs key, the
;                shortcut's AppUserModelID and the single-instance mutex
;   PROGRAM      dervalon.exe as built
;   ICON         the application icon (.ico)
;   OUTFILE      the installer to write
;   LOADER       the WebView2 SDK's WebView2Loader.dll (x64), put beside dervalon.exe
;
; The program goes to %LOCALAPPDATA%\Programs\DERVALON, a Start-menu shortcut carries
; the identifier as its AppUserModelID, and Add/Remove Programs lists the version. The
; uninstaller removes the program, the shortcut and the entry; the user's data (the
; vault under %APPDATA%\IDENTIFIER, the web view's data) stays.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"
!include "MUI2.nsh"

!define PRODUCT "DERVALON"
!define VENDOR "kelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} kurulumu"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) ${VENDOR}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Turkish"

; A running DERVALON holds its program file; ask the user to end it first. The
; single-instance mutex tells whether one runs in this session.
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${IDENTIFIER}-sim") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} çalışıyor. Lütfen tepsi menüsünden $\"Çıkış$\" ile kapatıp yeniden deneyin." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

; Sets the AppUserModelID of the shortcut $0 to $1 through the shell link's property
; store, so the task bar groups the program's windows under the shortcut.
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
!define IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define FMTID_AppUserModel "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
Function SetShortcutAppId
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r2) i .r3'
  ${If} $3 <> 0
    DetailPrint "AppUserModelID: no shell link ($3)"
    Return
  ${EndIf}
  System::Call '$2->0(g "${IID_IPersistFile}", *p .r4) i .r3'
  ${If} $3 = 0
    ; IPersistFile::Load(path, STGM_READWRITE)
    System::Call '$4->5(w r0, i 2) i .r3'
    System::Call '$2->0(g "${IID_IPropertyStore}", *p .r5) i .r3'
    ${If} $3 = 0
      ; PROPERTYKEY {FMTID, 5} and a PROPVARIANT of type VT_LPWSTR.
      System::Call '*(g "${FMTID_AppUserModel}", i 5) p .r6'
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, w r1, p 0) p .r7'
      System::Call '$5->6(p r6, p r7) i .r3'
      ${If} $3 = 0
        System::Call '$5->7() i .r3'
        ; IPersistFile::Save(NULL, TRUE): back into the file it was loaded from.
        System::Call '$4->6(p 0, i 1) i .r3'
      ${EndIf}
      DetailPrint "AppUserModelID: $3"
      System::Free $6
      System::Free $7
      System::Call '$5->2()'
    ${EndIf}
    System::Call '$4->2()'
  ${EndIf}
  System::Call '$2->2()'
FunctionEnd

Function .onInit
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Function un.onInit
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=dervalon.exe" "${PROGRAM}"
  File "/oname=dervalon-cli.exe" "${CLI}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\dervalon.exe" "" "$INSTDIR\dervalon.exe" 0
  StrCpy $0 "${SHORTCUT}"
  StrCpy $1 "${IDENTIFIER}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dervalon.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; Only what the installer put there: the user's data stays where it is.
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\dervalon.exe"
  Delete "$INSTDIR\dervalon-cli.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
