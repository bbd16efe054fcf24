#!/usr/bin/env python3
"""Перевод опубликованного пакета голоса Silero (v5_cis_base.pt) в пакет программы.

    python3 tools/golos/v_jit.py v5_cis_base.pt ПАПКА_ГОЛОСА

Опубликованный .pt — архив torch.package с кодом Python; LibTorch его не
читает. Программа читает пакет из двух файлов:

  v5_cis_base.jit  — модуль TorchScript (torch.jit.save) с одним методом
                     synth(ids: Tensor, speaker: int, sample_rate: int) -> Tensor
                     (номера символов int64 в одно измерение → отсчёты float32 −1…1);
  v5_cis_base.json — описание: format (1), model, symbols (номер — место в
                     списке), lower_case, stress («+» — свой символ или выбрасывается),
                     speakers (код → номер), sample_rates.

Сценарий открывает пакет, берёт из модели внутреннюю сеть TorchScript, таблицу
символов, дикторов и частоты, оборачивает сеть в маленький модуль с synth и
перед записью проверяет себя на русских фразах с «+»: номера по правилу
описания равны собственной подготовке текста пакета, synth даёт те же отсчёты,
что собственный синтез пакета (до 1e-4), сохранённый модуль читается обратно
torch.jit.load и работает. Если проверка не сошлась, ничего не пишется, и
сценарий говорит, какая.

Нужен PyTorch 1.13 (python3-torch в Debian 12 — та же версия, что LibTorch
программы): модуль, сохранённый более новым PyTorch, может звать операции,
которых в LibTorch 1.13 нет.
"""
import argparse
import importlib.util
import inspect
import json
import os
import sys
import tempfile

import torch

FRAZY = [
    "Молок+о и з+амок.",
    "В Москв+е сег+одня т+ёплая пог+ода!",
    "Привет, как дел+а? Всё хорош+о.",
    "Кн+ига леж+ит на стол+е, а к+от сп+ит.",
]
NAZVANIE = "v5_cis_base"
CHASTOTY = [8000, 24000, 48000]


class Oshibka(Exception):
    pass


def otkryt_paket(pt):
    imp = torch.package.PackageImporter(pt)
    for pkg, res in (("tts_models", "model"), ("tts_models", "tts_model")):
        try:
            return imp.load_pickle(pkg, res)
        except Exception:  # noqa: BLE001 — пробуем следующее имя
            continue
    raise Oshibka("в пакете нет модели tts_models/model")


def simvoly_modeli(model):
    s = getattr(model, "symbols", None)
    if s is None:
        raise Oshibka("у модели нет таблицы символов (symbols)")
    return [str(c) for c in s]


def diktory_modeli(model):
    sp = getattr(model, "speaker_to_id", None) or getattr(model, "speakers", None)
    if isinstance(sp, dict):
        return {str(k): int(v) for k, v in sp.items()}
    if sp is None:
        raise Oshibka("у модели нет списка дикторов (speakers)")
    return {str(k): i for i, k in enumerate(sp)}


def nomera_po_pravilu(text, symbols, lower_case, stress):
    """То же правило, что ml/golos.cpp: нижний регистр, «+» по stress, чужое — прочь, самый длинный символ."""
    if lower_case:
        text = text.lower()
    if not stress:
        text = text.replace("+", "")
    ids, i = [], 0
    while i < len(text):
        best, best_len = -1, 0
        for k, s in enumerate(symbols):
            if len(s) > best_len and text.startswith(s, i):
                best, best_len = k, len(s)
        if best < 0:
            i += 1
            continue
        ids.append(best)
        i += best_len
    return ids


def nomera_paketa(model, text, speaker):
    """Собственная подготовка текста пакета: тензор номеров одной фразы."""
    prep = getattr(model, "prepare_tts_model_input", None)
    if prep is None:
        raise Oshibka("у модели нет prepare_tts_model_input: не с чем сверить номера")
    params = inspect.signature(prep).parameters
    kw = {}
    if "symbols" in params:
        kw["symbols"] = model.symbols
    if "ssml" in params:
        kw["ssml"] = False
    if "speaker" in params:
        kw["speaker"] = speaker
    if "speaker_ids" in params:
        kw["speaker_ids"] = [diktory_modeli(model)[speaker]]
    out = prep(text, **kw)
    ids = out[0] if isinstance(out, (tuple, list)) else out
    return [int(x) for x in torch.as_tensor(ids).reshape(-1).tolist()]


def pravilo_i_ramka(model, symbols, speaker):
    """Подбирает lower_case и stress, при которых номера правила — середина номеров пакета;
    возвращает их и постоянные номера, которые пакет ставит до и после фразы."""
    vse = [(t, nomera_paketa(model, t, speaker)) for t in FRAZY]
    for lower_case in (True, False):
        for stress in (True, False):
            ramka = None
            for text, paket in vse:
                nashi = nomera_po_pravilu(text, symbols, lower_case, stress)
                if not nashi or len(paket) < len(nashi):
                    ramka = None
                    break
                for pre in range(len(paket) - len(nashi) + 1):
                    if paket[pre:pre + len(nashi)] == nashi:
                        r = (tuple(paket[:pre]), tuple(paket[pre + len(nashi):]))
                        break
                else:
                    r = None
                if r is None or (ramka is not None and r != ramka):
                    ramka = None
                    break
                ramka = r
            if ramka is not None:
                return lower_case, stress, list(ramka[0]), list(ramka[1])
    raise Oshibka("номера по правилу описания не сходятся с подготовкой текста пакета")


OBERTKA = '''
import torch
from typing import List


class Golos(torch.nn.Module):
    pre: List[int]
    post: List[int]

    def __init__(self, net, pre: List[int], post: List[int]):
        super().__init__()
        self.net = net
        self.pre = pre
        self.post = post

    @torch.jit.export
    def synth(self, ids: torch.Tensor, speaker: int, sample_rate: int) -> torch.Tensor:
        x = torch.cat([torch.tensor(self.pre, dtype=torch.int64), ids.to(torch.int64),
                       torch.tensor(self.post, dtype=torch.int64)]).unsqueeze(0)
        lens = torch.tensor([x.size(1)], dtype=torch.int64)
        spk = torch.tensor([speaker], dtype=torch.int64)
        out = self.net({vyzov})
        {razbor}
        return audio.reshape(-1).float().clamp(-1.0, 1.0)

    def forward(self, ids: torch.Tensor) -> torch.Tensor:
        return self.synth(ids, 0, 48000)
'''

# Имена входов сети в разных выпусках → выражение обёртки.
VHODY = {
    "sentence": "x", "sentences": "x", "text": "x", "x": "x", "tokens": "x", "input": "x",
    "sentence_lens": "lens", "lens": "lens", "lengths": "lens", "input_lengths": "lens", "x_lens": "lens",
    "spk_id": "spk", "spk_ids": "spk", "speaker": "spk", "speaker_ids": "spk", "speakers": "spk", "sid": "spk",
    "sr": "sample_rate", "sample_rate": "sample_rate",
}


def sobrat_obertku(net, pre, post):
    try:
        schema = net.forward.schema
    except AttributeError:
        raise Oshibka("внутренняя сеть — не модуль TorchScript с forward")
    args = []
    for a in schema.arguments[1:]:
        if a.name in VHODY:
            args.append("%s=%s" % (a.name, VHODY[a.name]))
        elif a.default_value is None and not str(a.type).startswith("Optional"):
            raise Oshibka("неизвестный вход сети %s: %s" % (a.name, a.type))
    ret = str(schema.returns[0].type) if schema.returns else ""
    if ret.startswith("Tuple"):
        razbor = "audio = out[0][0][: int(out[1][0])] if out[0].dim() > 1 else out[0]"
    else:
        razbor = "audio = out[0] if out.dim() > 1 else out"
    kod = OBERTKA.replace("{vyzov}", ", ".join(args)).replace("{razbor}", razbor)
    papka = tempfile.mkdtemp(prefix="v_jit_")
    put = os.path.join(papka, "golos_obertka.py")
    with open(put, "w", encoding="utf-8") as f:
        f.write(kod)
    opisanie = importlib.util.spec_from_file_location("golos_obertka", put)
    mod = importlib.util.module_from_spec(opisanie)
    opisanie.loader.exec_module(mod)
    return torch.jit.script(mod.Golos(net, pre, post).eval())


def sintez_paketa(model, text, speaker, sample_rate):
    kw = {"text": text, "speaker": speaker, "sample_rate": sample_rate}
    params = inspect.signature(model.apply_tts).parameters
    for k in ("put_accent", "put_yo", "put_stress", "put_stress_homo", "put_yo_homo"):
        if k in params:
            kw[k] = False  # ударения ставит программа сама
    return torch.as_tensor(model.apply_tts(**kw)).reshape(-1).float()


def proverit(obertka, model, opisanie, speaker, gde):
    for text in FRAZY:
        ids = torch.tensor(nomera_po_pravilu(text, opisanie["symbols"], opisanie["lower_case"],
                                             opisanie["stress"]), dtype=torch.int64)
        with torch.no_grad():
            nashe = obertka.synth(ids, opisanie["speakers"][speaker], 48000)
            ikh = sintez_paketa(model, text, speaker, 48000)
        if nashe.shape != ikh.shape:
            raise Oshibka("%s: synth даёт %d отсчётов, пакет %d («%s»)" % (gde, nashe.numel(), ikh.numel(), text))
        d = float((nashe - ikh).abs().max())
        if d > 1e-4:
            raise Oshibka("%s: synth расходится с синтезом пакета на %.2g («%s»)" % (gde, d, text))


def main():
    ap = argparse.ArgumentParser(description="Пакет голоса Silero (.pt) → пакет программы (.jit и .json)")
    ap.add_argument("pt", help="v5_cis_base.pt")
    ap.add_argument("papka", help="папка голоса, куда писать")
    ap.add_argument("--speaker", default="ru_oksana", help="диктор для проверки")
    a = ap.parse_args()
    if not torch.__version__.startswith("1.13"):
        print("Внимание: PyTorch %s; программа читает модули LibTorch 1.13, надёжнее переводить в 1.13"
              % torch.__version__, file=sys.stderr)
    torch.set_grad_enabled(False)
    try:
        model = otkryt_paket(a.pt)
        net = getattr(model, "model", None)
        if not isinstance(net, torch.jit.ScriptModule):
            raise Oshibka("внутри модели нет сети TorchScript (model.model)")
        symbols = simvoly_modeli(model)
        speakers = diktory_modeli(model)
        if a.speaker not in speakers:
            raise Oshibka("в пакете нет диктора %s" % a.speaker)
        rates = [int(r) for r in getattr(model, "sample_rates", CHASTOTY)]
        if 48000 not in rates:
            raise Oshibka("пакет не умеет частоту 48000")
        lower_case, stress, pre, post = pravilo_i_ramka(model, symbols, a.speaker)
        opisanie = {"format": 1, "model": NAZVANIE, "symbols": symbols, "lower_case": lower_case,
                    "stress": stress, "speakers": speakers, "sample_rates": rates}
        obertka = sobrat_obertku(net, pre, post)
        proverit(obertka, model, opisanie, a.speaker, "обёртка")
        with tempfile.TemporaryDirectory() as vrem:
            put = os.path.join(vrem, NAZVANIE + ".jit")
            torch.jit.save(obertka, put)
            proverit(torch.jit.load(put), model, opisanie, a.speaker, "сохранённый модуль")
            with open(put, "rb") as f:
                bajty = f.read()
    except Oshibka as e:
        print("Не переведено, ничего не записано: %s" % e, file=sys.stderr)
        return 1
    os.makedirs(a.papka, exist_ok=True)
    for imya, dannye in ((NAZVANIE + ".jit", bajty),
                         (NAZVANIE + ".json", json.dumps(opisanie, ensure_ascii=False, indent=1).encode())):
        put = os.path.join(a.papka, imya)
        with open(put + ".tmp", "wb") as f:
            f.write(dannye)
            f.flush()
            os.fsync(f.fileno())
        os.replace(put + ".tmp", put)
    print("Записано: %s (символов %d, дикторов %d, «+» %s)" % (
        a.papka, len(symbols), len(speakers), "свой символ" if stress else "выбрасывается"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
