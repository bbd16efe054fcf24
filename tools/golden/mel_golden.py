#!/usr/bin/python3
# Эталонные признаки log-mel для проверки: считает их заново на numpy
# (своё окно Ханна, своё дополнение отражением, своё преобразование Фурье,
# фильтры mel — опубликованные из mel_filters.npz) и пишет float32 по строкам.
#
#   tools/golden/mel_golden.py ../shared/models tests/ml/data
#
# Вход: первые 1.5 с jfk16k.wav. Выход: mel80_jfk.f32 ([80, кадры]) и
# mel80_jfk.json (форма).
import json
import sys
import wave

import numpy as np

models, out = sys.argv[1], sys.argv[2]
with wave.open(f"{models}/whisper/jfk16k.wav") as w:
    assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
    pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
audio = pcm[:24000].astype(np.float64) / 32768.0

n_fft, hop = 400, 160
window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)  # периодическое окно
padded = np.pad(audio, n_fft // 2, mode="reflect")
frames = 1 + (len(padded) - n_fft) // hop
spektr = np.empty((n_fft // 2 + 1, frames))
for i in range(frames):
    seg = padded[i * hop : i * hop + n_fft] * window
    spektr[:, i] = np.abs(np.fft.rfft(seg)) ** 2
spektr = spektr[:, :-1]  # последний кадр отбрасывается
filters = np.load(f"{models}/whisper/mel_filters.npz")["mel_80"].astype(np.float64)
mel = filters @ spektr
logm = np.log10(np.maximum(mel, 1e-10))
logm = np.maximum(logm, logm.max() - 8.0)
logm = (logm + 4.0) / 4.0
logm.astype("<f4").tofile(f"{out}/mel80_jfk.f32")
with open(f"{out}/mel80_jfk.json", "w") as f:
    json.dump({"n_mels": 80, "frames": int(logm.shape[1]), "samples": 24000}, f)
print(logm.shape)
