# Запись диктовки и разбор записанного: lad_dictation.
lad_library(lad_dictation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/recording.cpp
    ${CMAKE_CURRENT_LIST_DIR}/worker.cpp
  DEPS lad_base Threads::Threads)

# Связи записи с предзаписью и определителем речи.
lad_library(lad_dictation_svyazi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_svyazi.cpp
  DEPS lad_dictation lad_prebuffer)
