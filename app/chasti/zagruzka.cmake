# Загрузчик частей и окно первой настройки; адрес службы — при сборке.
set(LAD_SERVICE_URL "" CACHE STRING "Адрес службы программы (https, путь /ladoslov); пусто — не задан")
lad_chast(zagruzka SOURCES zagruzka.cpp DEPS lad_zagruzka_okno lad_platform_http)
target_compile_definitions(lad_chast_zagruzka PRIVATE "LAD_SERVICE_URL=\"${LAD_SERVICE_URL}\"")
# Список открытых моделей лежит рядом с программой (без службы — пакеты из него).
configure_file(${CMAKE_SOURCE_DIR}/zagruzka/otkrytye_modeli.json ${CMAKE_BINARY_DIR}/app/otkrytye_modeli.json COPYONLY)
