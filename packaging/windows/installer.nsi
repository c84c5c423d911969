; The Windows installer, made by scripts/package.sh with makensis:
;   makensis -DPRODUCT=... -DVERSION=... -DFILE_VERSION=a.b.c.d -DVENDOR=... -DBUNDLE_DIR=...
;            -DPRESET_DIR=... -DPRESET_LIST=... -DLICENCE_FILE=... -DINSTALLED_SIZE_KB=...
;            -DOUTPUT=... installer.nsi
;
; It installs the bundle into the 64-bit common VST 3 folder and the factory presets into the
; shared VST 3 preset folder, and registers an uninstaller that removes exactly those files.
; The user's own presets (Documents\VST3 Presets) are never touched. /S installs silently.
; A 64-bit installer (the plug-in is 64-bit only): a 32-bit Windows refuses to start it
; with its own message. The check in .onInit gives the installer's message wherever the
; script is built as a 32-bit installer (Target x86-unicode) instead.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
AllowSkipFiles off
SetOverwrite on

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define BUNDLE "${PRODUCT}.vst3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VENDOR} ${PRODUCT}"
!define PRESET_SUBDIR "VST3 Presets\${VENDOR}\${PRODUCT}"
!define STAGING_SUFFIX ".installing"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTPUT}"
; The uninstaller and the licence texts; the plug-in itself goes where hosts look for it.
InstallDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION} by ${VENDOR}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${VENDOR}"

!define MUI_ABORTWARNING
!define MUI_PAGE_HEADER_TEXT "${PRODUCT} ${VERSION}"
!define MUI_PAGE_HEADER_SUBTEXT "by ${VENDOR}: the plug-in and the licences of its fonts"
!define MUI_LICENSEPAGE_TEXT_TOP "A VST 3 plug-in for 64-bit hosts. Please read the texts below."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Click I Agree to install ${PRODUCT} ${VERSION}."
!insertmacro MUI_PAGE_LICENSE "${LICENCE_FILE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var PluginFolder   ; the common VST 3 folder
Var PresetFolder   ; the shared factory preset folder of this plug-in
Var Placed         ; 1 once the new bundle has replaced the old one

!macro PlacesOfThisMachine un
Function ${un}PlacesOfThisMachine
  SetRegView 64
  SetShellVarContext all   ; $APPDATA is then %ProgramData%
  StrCpy $PluginFolder "$COMMONFILES64\VST3"
  StrCpy $PresetFolder "$APPDATA\${PRESET_SUBDIR}"
FunctionEnd
!macroend
!insertmacro PlacesOfThisMachine ""
!insertmacro PlacesOfThisMachine "un."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is a 64-bit plug-in and needs a 64-bit Windows (x64).$\r$\nThis Windows is 32-bit: nothing was installed." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call PlacesOfThisMachine
  StrCpy $Placed 0
FunctionEnd

; Stops the installation with a message (shown unless silent, always in the log).
!macro Fail message
  DetailPrint "${message}"
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  SetErrorLevel 2
  Abort "${message}"
!macroend

; A failed installation leaves no half-installed bundle: the staged copy goes, and so do
; the new files once they had replaced the old ones.
Function .onInstFailed
  SetOutPath "$TEMP"
  RMDir /r "$PluginFolder\.${BUNDLE}${STAGING_SUFFIX}"
  ${If} $Placed == 1
    RMDir /r "$PluginFolder\${BUNDLE}"
    Call RemoveFactoryPresets
  ${EndIf}
FunctionEnd

!macro FactoryPreset name
  File "${PRESET_DIR}/${name}"
!macroend
Function InstallFactoryPresets
  ClearErrors
  CreateDirectory "$PresetFolder"
  ${If} ${Errors}
    !insertmacro Fail "Cannot create the preset folder $PresetFolder."
  ${EndIf}
  SetOutPath "$PresetFolder"
  !include "${PRESET_LIST}"
FunctionEnd
!macroundef FactoryPreset

!macro FactoryPreset name
  Delete "$PresetFolder\${name}"
!macroend
!macro RemoveFactoryPresets un
Function ${un}RemoveFactoryPresets
  !include "${PRESET_LIST}"
  ; The folders go only when nothing else is left in them.
  RMDir "$PresetFolder"
  RMDir "$APPDATA\VST3 Presets\${VENDOR}"
  RMDir "$APPDATA\VST3 Presets"
FunctionEnd
!macroend
!insertmacro RemoveFactoryPresets ""
!insertmacro RemoveFactoryPresets "un."
!macroundef FactoryPreset

; The bundle is unpacked next to its place first; only a complete copy replaces the old one.
Function StageBundle
  StrCpy $0 "$PluginFolder\.${BUNDLE}${STAGING_SUFFIX}"
  RMDir /r "$0"   ; left by an installation that was cut off
  ClearErrors
  CreateDirectory "$0"
  FileOpen $1 "$0\write-test" w
  ${If} ${Errors}
    !insertmacro Fail "Cannot write to the VST 3 folder $PluginFolder (read-only, or no rights): nothing was installed."
  ${EndIf}
  FileClose $1
  Delete "$0\write-test"

  StrCpy $2 ${INSTALLED_SIZE_KB}
  ${GetRoot} "$PluginFolder" $3
  ${DriveSpace} "$3\" "/D=F /S=K" $4
  ${If} $4 < $2
    !insertmacro Fail "Not enough free space on $3 ($2 KB needed, $4 KB free): nothing was installed."
  ${EndIf}

  SetOutPath "$0"
  File /r "${BUNDLE_DIR}/*"
  SetOutPath "$PluginFolder"   ; a folder that is the working folder cannot be renamed
FunctionEnd

; An earlier installation (this version or another) goes first, through its own uninstaller
; so that files of its version (presets since renamed) go too; a copy made by hand goes too.
Function RemoveEarlierInstallation
  SetFileAttributes "$PluginFolder\${BUNDLE}" NORMAL
  RMDir /r "$PluginFolder\${BUNDLE}"
  ${If} ${FileExists} "$PluginFolder\${BUNDLE}\*.*"
    !insertmacro Fail "Cannot replace $PluginFolder\${BUNDLE}: close the programs that use the plug-in and try again."
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\Uninstall.exe"
    ExecWait '"$0\Uninstall.exe" /S _?=$0' $1
    Delete "$0\Uninstall.exe"
  ${EndIf}
  Call RemoveFactoryPresets
FunctionEnd

Section "${PRODUCT}"
  Call StageBundle
  Call RemoveEarlierInstallation
  ClearErrors
  Rename "$PluginFolder\.${BUNDLE}${STAGING_SUFFIX}" "$PluginFolder\${BUNDLE}"
  ${If} ${Errors}
    !insertmacro Fail "Cannot move the bundle into $PluginFolder\${BUNDLE}."
  ${EndIf}
  StrCpy $Placed 1
  ; Explorer shows the bundle's own icon (desktop.ini) only in a folder marked as a system folder.
  ${If} ${FileExists} "$PluginFolder\${BUNDLE}\desktop.ini"
    SetFileAttributes "$PluginFolder\${BUNDLE}\desktop.ini" HIDDEN|SYSTEM
    SetFileAttributes "$PluginFolder\${BUNDLE}" SYSTEM
  ${EndIf}
  DetailPrint "Installed $PluginFolder\${BUNDLE}"

  Call InstallFactoryPresets
  DetailPrint "Installed the factory presets in $PresetFolder"

  SetOutPath "$INSTDIR"
  File "/oname=Licences.txt" "${LICENCE_FILE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  Call un.PlacesOfThisMachine
FunctionEnd

; Exactly what the installer put in place; Documents\VST3 Presets is never looked at.
Section "Uninstall"
  SetFileAttributes "$PluginFolder\${BUNDLE}" NORMAL
  RMDir /r "$PluginFolder\${BUNDLE}"
  Call un.RemoveFactoryPresets
  Delete "$INSTDIR\Licences.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${VENDOR}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
