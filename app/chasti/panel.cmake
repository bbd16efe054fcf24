#Плавающая панель : окно с плитками поверх всех окон.
lad_chast(panel SOURCES panel.cpp DEPS lad_panel lad_chast_sistema)
