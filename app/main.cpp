// Ладослов: голосовой помощник. Вся программа — в библиотеках подсистем.
#include "app/startup.h"

int main(int argc, char** argv) {
    return lad::ladoslov_main(argc, argv);
}
