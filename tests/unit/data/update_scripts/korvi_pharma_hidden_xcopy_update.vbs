' Starts the Korvi Pharma updater in a hidden window without waiting for it.
' The updater's folder comes from the environment; the script names stay
' relative to it, so no path is ever spelled in this file.
Option Explicit
Dim shell, folder
Set shell = CreateObject("WScript.Shell")
folder = shell.Environment("PROCESS")("KORVI_UPDATE_DIR")
If Len(folder) > 0 Then shell.CurrentDirectory = folder
shell.Run Chr(34) & shell.ExpandEnvironmentStrings("%ComSpec%") & Chr(34) & " /d /c " & Chr(34) & "korvi_pharma_hidden_xcopy_update.cmd" & Chr(34), 0, False
