# Фразы голосовых команд и разбор сказанного.
lad_library(lad_command_phrases
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/phrases.cpp
  DEPS lad_text lad_base)
