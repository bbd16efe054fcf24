# Предзапись: кольцо последних секунд микрофона, сторож микрофона и сторож
# щелчков, подача звука записи без щели.
lad_library(lad_prebuffer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prebuffer.cpp
  DEPS lad_base Threads::Threads)
