# Голоса чтения вслух (облако по WebSocket, местный голос) и чтение по кускам.
lad_library(lad_speech
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/golosa.cpp ${CMAKE_CURRENT_LIST_DIR}/oblako.cpp
          ${CMAKE_CURRENT_LIST_DIR}/papka.cpp ${CMAKE_CURRENT_LIST_DIR}/ozvuchka.cpp
          ${CMAKE_CURRENT_LIST_DIR}/chtenie.cpp
  DEPS lad_base lad_speech_text lad_text Threads::Threads
  PRIVATE_DEPS PkgConfig::LAD_OPENSSL)
