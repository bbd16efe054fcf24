// Ладослов: голосовой помощник. Вся программа — в библиотеках подсистем.
#include "core/startup.h"

int main() {
    return lad::ladoslov_main();
}
