# Ожидание голосовой команды после диктовки: lad_command_listening.
lad_library(lad_command_listening
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listening.cpp
  DEPS lad_dictation lad_command_phrases lad_text lad_base Threads::Threads)

