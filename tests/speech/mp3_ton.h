// Тон в MP3 (libmp3lame) и распознавание тонов в звуке (Гёрцель).
#pragma once

#include <string>
#include <vector>

namespace lad::test {

// Синус freq Гц длиной secs секунд, моно, rate Гц, MP3 48 кбит/с.
std::string mp3_ton(double freq, double secs, int rate = 24000);
// Синус в WAV 16 бит моно.
std::string wav_ton(double freq, double secs, int rate = 48000);

// Какая из частот freqs звучит в каждом окне по win сэмплов (−1 — тишина).
// Звук — 16-битные сэмплы, channels каналов, берётся первый.
std::vector<int> tony_po_oknam(const std::vector<short>& pcm, int channels, int rate,
                               const std::vector<double>& freqs, int win);
// Последовательность тонов без повторов и коротких всплесков (меньше min_okon окон).
std::vector<int> poryadok_tonov(const std::vector<int>& okna, int min_okon = 3);

}  // namespace lad::test
