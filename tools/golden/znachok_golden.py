#!/usr/bin/python3
"""Образцовые картинки значка в трее для тестов lad_tray_znachok.

Рисует лицо значка (облачко реплики с хвостом, точка состояния, глаза и
улыбка крупнее 24 px) средствами Pillow на холсте 8 × size и уменьшает
фильтром Ланцоша (Pillow уменьшает RGBA с предумноженной альфой). Пишет
tests/tray/data/{имя}-{size}.png для четырёх состояний при 16 и 64 px.
Запускается один раз; картинки хранятся в репозитории.
"""
import os
import sys

from PIL import Image, ImageDraw

TEMNY = (21, 32, 26, 255)
SOSTOYANIYA = [
    ("bul-obychno", (159, 214, 106)),
    ("bul-zapis", (55, 160, 90)),
    ("bul-raspoznayot", (224, 138, 46)),
    ("bul-zhdyot", (122, 134, 216)),
]


def narisovat(cvet, size):
    h = 8 * size
    t = h * (0.085 if size <= 24 else 0.07)
    im = Image.new("RGBA", (h, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)

    def p(x, y):
        return (x * h, y * h)

    def krug(cx, cy, r, zalivka):
        d.ellipse([p(cx, cy)[0] - r, p(cx, cy)[1] - r, p(cx, cy)[0] + r, p(cx, cy)[1] + r], fill=zalivka)

    # Облачко: ширина контура лежит внутрь рамки (так рисует Pillow).
    d.ellipse([p(0.14, 0.12), p(0.86, 0.70)], outline=TEMNY, width=round(t))
    # Хвост: две линии с плоскими концами и круглый кончик; проём в облачко.
    d.line([p(0.36, 0.63), p(0.38, 0.90)], fill=TEMNY, width=round(t))
    d.line([p(0.38, 0.90), p(0.54, 0.65)], fill=TEMNY, width=round(t))
    krug(0.38, 0.90, t / 2, TEMNY)
    d.polygon([p(0.37, 0.60), p(0.38, 0.82), p(0.53, 0.62)], fill=(0, 0, 0, 0))
    krug(0.64, 0.28, 0.09 * h, cvet + (255,))
    if size > 24:
        krug(0.37, 0.36, 0.045 * h, TEMNY)
        krug(0.50, 0.36, 0.045 * h, TEMNY)
        # Улыбка: дуга 25°–155° (ось y вниз), ширина 0.8 t по обе стороны
        # пути — рамка Pillow расширена на половину ширины.
        w = 0.8 * t
        (x0, y0), (x1, y1) = p(0.33, 0.38), p(0.57, 0.56)
        d.arc([x0 - w / 2, y0 - w / 2, x1 + w / 2, y1 + w / 2], 25, 155, fill=TEMNY, width=round(w))
    return im.resize((size, size), Image.LANCZOS)


def main():
    koren = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    papka = os.path.join(koren, "tests", "tray", "data")
    os.makedirs(papka, exist_ok=True)
    for imya, cvet in SOSTOYANIYA:
        for size in (16, 64):
            narisovat(cvet, size).save(os.path.join(papka, f"{imya}-{size}.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
