# Система: ввод, буфер обмена, окна, вход звука, мышь.
lad_chast(sistema SOURCES sistema.cpp DEPS lad_platform)
