#!/usr/bin/env python3
"""Таблица эталонных значений похожести для тестов lad_text.

Пишет tests/text/data/ratio_golden.json: пары текстов (и пары списков слов) с
числом difflib.SequenceMatcher(None, a, b).ratio(). Запускается один раз;
таблица хранится в репозитории.
"""
import difflib
import json
import os
import random
import sys

RU = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
LAT = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def ratio(a, b):
    return difflib.SequenceMatcher(None, a, b).ratio()


def ratio_spiskov(a, b):
    # Над списками правило частых знаков не действует.
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def main():
    rnd = random.Random(20261220)
    texts = []
    # Команды и их искажения.
    fixed = [
        ("отправь сообщения", "отправь сообщение"),
        ("нажми энтр", "нажми энтер"),
        ("отмени вод", "отмени ввод"),
        ("убери эту", "убери это"),
        ("новые строки", "новая строка"),
        ("отправил это", "отправить это"),
        ("отправил это", "отправь это"),
        ("", ""),
        ("", "абв"),
        ("абв", ""),
        ("абв", "абв"),
        ("ёлка", "елка"),
        ("Привет, мир", "привет мир"),
        ("hello world", "world hello"),
        ("press enter", "press entr"),
        ("abcd", "bcda"),
        ("aaaa", "aa"),
        ("abab", "baba"),
        ("qabxcd", "abycdf"),
        ("private Thread currentThread;", "private volatile Thread currentThread;"),
        ("слушай меня", "слушай программа"),
        ("😀 смайлик", "смайлик 😀"),
    ]
    texts.extend(fixed)
    # Случайные короткие и средние из маленького алфавита: много равных кусков.
    for alphabet in ("абвгд ", "abcde ", "аб", RU + " ", LAT + " "):
        for _ in range(25):
            la = rnd.randint(0, 40)
            lb = rnd.randint(0, 40)
            a = "".join(rnd.choice(alphabet) for _ in range(la))
            b = "".join(rnd.choice(alphabet) for _ in range(lb))
            texts.append((a, b))
    # Длинные: правило частых знаков (b от 200 символов).
    words = ["сообщение", "привет", "как", "дела", "телеграм", "ответ", "мама", "работа", "завтра",
             "hello", "world", "OK", "спасибо", "в", "и", "не", "на"]
    for n in (150, 199, 200, 201, 250, 400, 800, 1500):
        for _ in range(4):
            a_words = [rnd.choice(words) for _ in range(n // 5)]
            a = " ".join(a_words)[: n + rnd.randint(-20, 20)]
            b_words = list(a_words)
            for _ in range(len(b_words) // 6):
                k = rnd.randrange(len(b_words))
                b_words[k] = rnd.choice(words)
            b = " ".join(b_words)[:n]
            texts.append((a, b))
            texts.append((b, a))
    for n in (200, 300, 1000):
        a = "".join(rnd.choice("аб ") for _ in range(n))
        b = "".join(rnd.choice("аб ") for _ in range(n))
        texts.append((a, b))
        a = "".join(rnd.choice(RU) for _ in range(n))
        b = a[: n // 3] + "".join(rnd.choice(RU) for _ in range(n // 3)) + a[2 * n // 3:]
        texts.append((a, b))

    lists = [
        ([], []),
        (["а"], []),
        (["привет", "как", "дела"], ["привет", "как", "дела"]),
        (["привет", "как", "дела"], ["как", "дела", "привет"]),
    ]
    for _ in range(30):
        la = rnd.randint(0, 300)
        a = [rnd.choice(words) for _ in range(la)]
        b = [w if rnd.random() < 0.7 else rnd.choice(words) for w in a]
        if rnd.random() < 0.5:
            b = b[rnd.randint(0, 10):]
        lists.append((a, b))

    out = {
        "texts": [{"a": a, "b": b, "ratio": ratio(a, b)} for a, b in texts],
        "lists": [{"a": a, "b": b, "ratio": ratio_spiskov(a, b)} for a, b in lists],
    }
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "tests", "text", "data",
                                                              "ratio_golden.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
