# Загрузчик частей и окно первой настройки; адрес службы — при сборке.
set(LAD_SERVICE_URL "" CACHE STRING "Адрес службы программы (https, путь /ladoslov); пусто — не задан")
lad_chast(zagruzka SOURCES zagruzka.cpp DEPS lad_zagruzka_okno lad_platform_http)
target_compile_definitions(lad_chast_zagruzka PRIVATE "LAD_SERVICE_URL=\"${LAD_SERVICE_URL}\"")
