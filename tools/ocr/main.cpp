// ladoslov-ocr КАРТИНКА.png [--lang МЕТКА] — текст картинки тем же путём, что
// и чтение с экрана: подготовка, пул движков, языки и запасные языки.
// Текст — в stdout (абзацы с новой строки), язык и доверие — в stderr.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "screen/ocr.h"

namespace {

int oshibka(const std::string& t) {
    std::cerr << "ladoslov-ocr: " << t << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string put, tag = "ru";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--lang" && i + 1 < argc) {
            tag = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::cout << "ladoslov-ocr КАРТИНКА.png [--lang МЕТКА]\n";
            return 0;
        } else if (put.empty() && a.rfind("--", 0) != 0) {
            put = a;
        } else {
            return oshibka("непонятный аргумент «" + a + "»");
        }
    }
    if (put.empty()) return oshibka("не указана картинка (ladoslov-ocr КАРТИНКА.png [--lang МЕТКА])");
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* p = pixRead(put.c_str());
    if (!p) return oshibka("не удалось прочесть картинку «" + put + "»");
    PIX* p32 = pixConvertTo32(p);
    pixDestroy(&p);
    if (!p32) return oshibka("не удалось прочесть картинку «" + put + "»");
    lad::Kartinka k(static_cast<int>(pixGetWidth(p32)), static_cast<int>(pixGetHeight(p32)));
    const l_uint32* data = pixGetData(p32);
    int wpl = pixGetWpl(p32);
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            l_uint32 w = data[y * wpl + x];
            std::uint8_t* t = k.px(x, y);
            t[0] = static_cast<std::uint8_t>(w >> 24);
            t[1] = static_cast<std::uint8_t>(w >> 16);
            t[2] = static_cast<std::uint8_t>(w >> 8);
        }
    pixDestroy(&p32);
    try {
        lad::screen::OcrItog itog = lad::screen::dvizhki().raspoznat_s_zapasom(k, tag);
        std::cout << itog.tekst << (itog.tekst.empty() ? "" : "\n");
        std::cerr << "язык: " << itog.yazyki << ", доверие: " << itog.uverennost << "\n";
    } catch (const std::exception& e) {
        return oshibka(std::string("ошибка распознавания текста: ") + e.what());
    }
    return 0;
}
