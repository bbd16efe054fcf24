#!/usr/bin/env python3
"""Проверочный пакет голоса, сохранённый из Python (torch.jit.save).

Пишет tests/golos/data/python/v5_cis_base.jit и v5_cis_base.json: тот же
проверочный голос, что собирают проверки из C++ (tests/golos/poddelka_golosa.cpp),
но модуль — torch.jit.script от nn.Module, как его сохранит переводчик
tools/golos/v_jit.py. Так проверки видят, что загрузчик читает пакеты
Python. Нужен PyTorch 1.13 (python3-torch Debian); запускается один раз,
файлы хранятся в репозитории.
"""
import json
import os
import sys

import torch

SIMVOLY = ["_", "~", " ", "+", ".", ",", "!", "?", "-"] + list("абвгдежзийклмнопрстуфхцчшщъыьэюяё")
DIKTORY = {"ru_oksana": 0, "ru_ekaterina": 1, "ru_karina": 2, "ru_zinaida": 3,
           "ru_dmitriy": 4, "ru_alexandr": 5, "ru_roman": 6, "ru_eduard": 7}


class Poddelka(torch.nn.Module):
    """На каждый символ 40 мс синуса 300 + 25·id Гц; амплитуда 0,1·(диктор + 1)."""

    def __init__(self):
        super().__init__()
        self.shag = torch.nn.Parameter(torch.tensor(25.0), requires_grad=False)

    @torch.jit.export
    def synth(self, ids: torch.Tensor, speaker: int, sample_rate: int) -> torch.Tensor:
        n = sample_rate * 40 // 1000
        t = torch.arange(n).double() / float(sample_rate)
        f = ids.double() * self.shag.double() + 300.0
        w = torch.sin(f.unsqueeze(1) * t.unsqueeze(0) * 6.283185307179586) * (0.1 * float(speaker + 1))
        return w.reshape(-1).float()

    def forward(self, ids: torch.Tensor) -> torch.Tensor:
        return self.synth(ids, 0, 48000)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    out = os.path.join(root, "tests", "golos", "data", "python")
    os.makedirs(out, exist_ok=True)
    m = torch.jit.script(Poddelka().eval())
    path = os.path.join(out, "v5_cis_base.jit")
    torch.jit.save(m, path)
    back = torch.jit.load(path)
    ids = torch.tensor([SIMVOLY.index(c) for c in "да"], dtype=torch.int64)
    assert back.synth(ids, 6, 48000).shape[0] == 2 * 1920
    sidecar = {"format": 1, "model": "v5_cis_base", "symbols": SIMVOLY, "lower_case": True,
               "stress": True, "speakers": DIKTORY, "sample_rates": [8000, 24000, 48000]}
    with open(os.path.join(out, "v5_cis_base.json"), "w", encoding="utf-8") as f:
        json.dump(sidecar, f, ensure_ascii=False, indent=1)
    print("записано", out, "PyTorch", torch.__version__, file=sys.stderr)


if __name__ == "__main__":
    main()
