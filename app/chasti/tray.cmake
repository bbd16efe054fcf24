# Значок в трее: картинки, меню, значок StatusNotifierItem или XEmbed.
lad_chast(tray SOURCES tray.cpp DEPS lad_tray lad_tray_znachok lad_platform_system lad_platform_uvedomleniya lad_platform_tray)
