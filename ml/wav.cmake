# Файлы WAV без LibTorch: чтение для распознавания, 16-битный PCM как есть, запись.
lad_library(lad_wav SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav.cpp DEPS lad_base)
