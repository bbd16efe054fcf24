# Диктовка и ожидание команд после неё; связи ожидания с предзаписью и доставкой.
lad_chast(diktovka
  SOURCES diktovka.cpp listening_svyazi.cpp listening_svyazi_dostavka.cpp
  DEPS lad_chast_sistema lad_userdict lad_delivery lad_recognition lad_prebuffer lad_dictation
       lad_dictation_svyazi lad_command_listening lad_ml)
