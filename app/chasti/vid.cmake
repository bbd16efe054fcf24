# Вид окон: экран и свои шрифты программы.
lad_chast(vid SOURCES vid.cpp DEPS lad_vid lad_okna lad_platform_system lad_platform_shrifty)
