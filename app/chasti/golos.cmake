# Местный голос: один на программу.
lad_chast(golos SOURCES golos.cpp DEPS lad_golos_oksana)
