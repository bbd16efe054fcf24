# Перевод: один переводчик на программу.
lad_chast(perevod SOURCES perevod.cpp DEPS lad_translator)
