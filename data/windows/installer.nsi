; The Windows installer: the two programs and their licences into Program
; Files (or the folder the last install went to), a Start-menu entry for the
; window, and an uninstaller that Add or Remove Programs lists. /S installs,
; and uninstalls, without asking. It speaks Russian on a Russian Windows and
; English on every other.
; makensis -INPUTCHARSET UTF8 -DVERSION=... -DSTAGE=<folder of the zip> -DICON=<.ico> -DOUTFILE=<installer>
;          [-DSIGN=<command that signs the file named after it in place>]
; A 64-bit installer, as the programs are.
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

!define TITLE "Фрактал Мадельброта"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Mandelbrot"
; What Windows answers when a running program's file is opened for writing.
!define ERROR_SHARING_VIOLATION 32

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Mandelbrot"
; An upgrade goes where the last install went, so that there is one copy and one entry.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
; Drawn at the screen's own scale, never stretched by Windows.
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "mandelbrot ${VERSION}"

!ifdef SIGN
!uninstfinalize '${SIGN} "%1"'
!finalize '${SIGN} "%1"'
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=0 "FileDescription" "${TITLE}: installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "The mandelbrot developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 The mandelbrot developers; MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for every display language not listed.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString NeedsX64 ${LANG_ENGLISH} "$(^Name) needs 64-bit Windows."
LangString NeedsX64 ${LANG_RUSSIAN} "Программе «$(^Name)» нужна 64-разрядная Windows."
LangString ProgramRunning ${LANG_ENGLISH} "$(^Name) is running from $R0.$\r$\n$\r$\nClose its window (and mandelbrot-draw, if it is drawing), then choose Retry. Cancel leaves everything as it is."
LangString ProgramRunning ${LANG_RUSSIAN} "Программа «$(^Name)» запущена из папки $R0.$\r$\n$\r$\nЗакройте её окно (и mandelbrot-draw, если он рисует) и нажмите «Повтор». «Отмена» оставит всё как есть."

Var PreviousFolder

; $R1 becomes FILE when a running program holds it: Windows refuses to open a
; running program's file for writing, as it refuses to replace or remove it.
!macro HELD_BY_PROGRAM file
    StrCpy $R3 "${file}"
    ${If} ${FileExists} $R3
        ; GENERIC_WRITE, shared with everyone, OPEN_EXISTING
        System::Call 'kernel32::CreateFileW(w R3, i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) p .R4 ?e'
        Pop $R5
        ${If} $R4 P<> -1
            System::Call 'kernel32::CloseHandle(p R4)'
        ${ElseIf} $R5 = ${ERROR_SHARING_VIOLATION}
            StrCpy $R1 $R3
        ${EndIf}
    ${EndIf}
!macroend

; Returns once neither program in the folder $R0 runs, having asked the user
; to close them; a silent run, and a user who cancels, end the installer or
; uninstaller here with status 2, nothing changed.
!macro PROGRAMS_CLOSED un
Function ${un}ProgramsClosed
  check:
    StrCpy $R1 ""
    !insertmacro HELD_BY_PROGRAM "$R0\mandelbrot.exe"
    !insertmacro HELD_BY_PROGRAM "$R0\mandelbrot-draw.exe"
    StrCmp $R1 "" 0 +2
    Return
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY check
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro PROGRAMS_CLOSED ""
!insertmacro PROGRAMS_CLOSED "un."

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "$(NeedsX64)" /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
    StrCpy $R0 $INSTDIR
    Call un.ProgramsClosed
FunctionEnd

Section "-Program" Program
    SetShellVarContext all
    ; Nothing changes while a program of this install or of the last one runs.
    ReadRegStr $PreviousFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $R0 $INSTDIR
    Call ProgramsClosed
    ${If} $PreviousFolder != ""
    ${AndIf} $PreviousFolder != $INSTDIR
        StrCpy $R0 $PreviousFolder
        Call ProgramsClosed
    ${EndIf}

    SetOutPath "$INSTDIR"
    ClearErrors
    File "${STAGE}/mandelbrot.exe"
    File "${STAGE}/mandelbrot-draw.exe"
    File "${STAGE}/LICENSE.txt"
    File /r "${STAGE}/licences"
    ${If} ${Errors}
        ; A file that could not be written (and was skipped) is no success.
        DetailPrint "Not every file could be written into $INSTDIR."
        SetErrorLevel 2
        Abort
    ${EndIf}

    ; The copy the last install left elsewhere goes, by its own uninstaller.
    ${If} $PreviousFolder != ""
    ${AndIf} $PreviousFolder != $INSTDIR
    ${AndIf} ${FileExists} "$PreviousFolder\uninstall.exe"
        ExecWait '"$PreviousFolder\uninstall.exe" /S _?=$PreviousFolder' $0
        ${If} $0 = 0
            Delete "$PreviousFolder\uninstall.exe"
            RMDir "$PreviousFolder"
        ${EndIf}
    ${EndIf}

    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\mandelbrot.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mandelbrot.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The mandelbrot developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as Settings shows it: what this section installs.
    SectionGetSize ${Program} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the installer put there goes, so that a folder the user chose is
; never emptied of anything else. The entry under Add or Remove Programs goes
; last, and only once the programs have.
Section "Uninstall"
    SetShellVarContext all
    ClearErrors
    Delete "$INSTDIR\mandelbrot.exe"
    Delete "$INSTDIR\mandelbrot-draw.exe"
    ${If} ${Errors}
    ${OrIf} ${FileExists} "$INSTDIR\mandelbrot.exe"
    ${OrIf} ${FileExists} "$INSTDIR\mandelbrot-draw.exe"
        DetailPrint "A program in $INSTDIR could not be removed; it stays installed."
        SetErrorLevel 2
        Abort
    ${EndIf}
    Delete "$SMPROGRAMS\${TITLE}.lnk"
    Delete "$INSTDIR\LICENSE.txt"
    RMDir /r "$INSTDIR\licences"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
