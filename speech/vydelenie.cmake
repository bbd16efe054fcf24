#Выделенный текст любой программы и чтение выделенного вслух.
lad_library(lad_speech_vydelenie SOURCES ${CMAKE_CURRENT_LIST_DIR} /
            vydelenie.cpp DEPS lad_delivery lad_text lad_base Threads::Threads)
