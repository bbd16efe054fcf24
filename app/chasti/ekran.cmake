#Чтение с экрана : выделение области, распознавание, чтение и перевод вслух.
lad_chast(ekran SOURCES ekran.cpp DEPS lad_screen lad_translator lad_chast_sistema)
