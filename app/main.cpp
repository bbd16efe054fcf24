// Ладослов: голосовой помощник. Вся программа — в библиотеках подсистем.
#include "app/startup.h"

int main() {
    return lad::ladoslov_main();
}
