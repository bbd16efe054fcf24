#Чтение и перевод выделенного, перевод диктовки.
lad_chast(vydelenie SOURCES vydelenie.cpp DEPS lad_chast_diktovka lad_chast_perevod lad_speech_vydelenie
              lad_translator_potoki lad_speech_text)
