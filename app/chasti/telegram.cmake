#Телеграм : своя учётная запись через TDLib.
lad_chast(telegram SOURCES telegram.cpp DEPS lad_telegram)
