# Горячие клавиши: сопоставление сочетаний, запись сочетания, назначение из
# настроек; имена клавиш и модификаторов.
lad_library(lad_hotkeys
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkeys.cpp ${CMAKE_CURRENT_LIST_DIR}/klavishi.cpp
  DEPS lad_base lad_platform Threads::Threads)
