# Подготовка текста для голоса и нарезка на куски.
lad_library(lad_speech_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tekst.cpp ${CMAKE_CURRENT_LIST_DIR}/chisla.cpp
  DEPS lad_text)
