# Чтение вслух: голоса, чтение по кускам, музыкальный канал вывода звука.
lad_chast(chtenie SOURCES chtenie.cpp DEPS lad_speech lad_platform_websocket lad_platform_sound)
