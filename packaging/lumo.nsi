; Windows installer of lumo: installs the plugin folder for the current user,
; without administrator rights, into KiCad's plugin folder in the user's
; Documents (KiCad scans Documents\KiCad\<version>\plugins for plugin.json when
; it starts), and registers an uninstaller under the user's own registry hive.
;
;   makensis -DVERSION=1.2.0 -DSTAGE=<plugin folder> -DICON=<lumo.ico> -DOUTFILE=<setup.exe> lumo.nsi
;
; Silent install: setup.exe /S [/D=<folder>]; silent uninstall: uninstall.exe /S.

; lumo.exe is a 64-bit program, so the installer is one too (which also lets
; a 64-bit-only Wine run it).
Target amd64-unicode

!ifndef VERSION | STAGE | ICON | OUTFILE
  !error "define VERSION, STAGE, ICON and OUTFILE"
!endif

!define ID "com.brivanel.lumo"
!define PRODUCT "Brivanel for KiCad"
!define PUBLISHER "Brivanel Labs"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${ID}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
; KiCad 10.0's user plugin folder; the folder name 10.0 above lumo.exe is also
; how lumo finds KiCad's settings. For another KiCad version pick
; Documents\KiCad\<version>\plugins\com.brivanel.lumo on the folder page.
InstallDir "$DOCUMENTS\KiCad\10.0\plugins\${ID}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "lumo is installed as a KiCad plugin. KiCad looks for plugins in Documents\KiCad\<version>\plugins; keep that form if you choose another folder."
!define MUI_FINISHPAGE_TITLE "lumo is installed"
!define MUI_FINISHPAGE_TEXT "Restart KiCad. In KiCad, switch the API on once: Preferences > Plugins > Enable KiCad API. Then the schematic editor has the button $\"Send to Brivanel$\"."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "lumo"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumo.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there and the run log that lumo writes into
; its own folder, file by file, so a folder chosen by hand that holds other
; files keeps them. The user's settings (%APPDATA%\Brivanel) stay.
Section "Uninstall"
  Delete "$INSTDIR\lumo.exe"
  Delete "$INSTDIR\lumo.json"
  Delete "$INSTDIR\plugin.json"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\lumo_log.txt"
  Delete "$INSTDIR\i18n\lumo_*.txt"
  RMDir "$INSTDIR\i18n"
  Delete "$INSTDIR\icons\lumo_*.png"
  RMDir "$INSTDIR\icons"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
