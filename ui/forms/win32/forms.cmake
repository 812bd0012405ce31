# Included by ui/CMakeLists.txt for the Win32 implementation of the window framework: the system's
# own libraries of controls, common dialogs, the shell and drawing.
target_link_libraries(quenlow_forms PRIVATE comctl32 comdlg32 shell32 gdi32 user32)
