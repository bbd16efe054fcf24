# Ожидание голосовой команды после диктовки: lad_command_listening.
lad_library(lad_command_listening
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listening.cpp
  DEPS lad_dictation lad_command_phrases lad_text lad_base Threads::Threads)

# Связи с предзаписью, клавиатурой и доставкой.
lad_library(lad_command_listening_svyazi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listening_svyazi.cpp ${CMAKE_CURRENT_LIST_DIR}/listening_svyazi_dostavka.cpp
  DEPS lad_command_listening lad_prebuffer lad_delivery)
