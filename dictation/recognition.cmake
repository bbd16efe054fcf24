# Распознавание речи: выбор и загрузка модели, распознавание записи, выдумки,
# словарь пользователя. Модель — через интерфейс Recognizer (lad_ml снаружи
# не виден).
lad_library(lad_recognition
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/recognition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recognition_whisper.cpp
  DEPS lad_userdict lad_text lad_base Threads::Threads
  PRIVATE_DEPS lad_ml)
