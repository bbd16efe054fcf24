#include <algorithm>
#include <cmath>

#include "ml/vad.h"

namespace lad::ml {

VadOptions recognition_vad_options() {
    VadOptions o;
    o.threshold = 0.5f;
    o.min_speech_duration_ms = 250;
    o.max_speech_duration_s = std::numeric_limits<double>::infinity();
    o.min_silence_duration_ms = 400;
    o.speech_pad_ms = 400;
    return o;
}

std::vector<SpeechSpan> speech_spans_from_probs(const std::vector<float>& probs, std::int64_t audio_length,
                                                const VadOptions& opt) {
    const double sr = VAD_SAMPLE_RATE;
    const std::int64_t W = VAD_WINDOW;
    const double min_speech = sr * opt.min_speech_duration_ms / 1000.0;
    const double pad = sr * opt.speech_pad_ms / 1000.0;
    const double max_speech = std::isinf(opt.max_speech_duration_s)
                                  ? std::numeric_limits<double>::infinity()
                                  : sr * opt.max_speech_duration_s - W - 2 * pad;
    const double min_silence = sr * opt.min_silence_duration_ms / 1000.0;
    const double min_silence_at_max = sr * 98 / 1000.0;
    const float neg = std::max(opt.threshold - 0.15f, 0.01f);

    std::vector<SpeechSpan> speeches;
    bool triggered = false;
    SpeechSpan cur;
    bool have_cur = false;
    std::int64_t temp_end = 0, prev_end = 0, next_start = 0;
    for (std::size_t i = 0; i < probs.size(); ++i) {
        const float p = probs[i];
        const std::int64_t pos = W * std::int64_t(i);
        if (p >= opt.threshold && temp_end) {
            temp_end = 0;
            if (next_start < prev_end) next_start = pos;
        }
        if (p >= opt.threshold && !triggered) {
            triggered = true;
            cur.start = pos;
            have_cur = true;
            continue;
        }
        if (triggered && double(pos - cur.start) > max_speech) {
            if (prev_end) {
                cur.end = prev_end;
                speeches.push_back(cur);
                have_cur = false;
                if (next_start < prev_end) {
                    triggered = false;
                } else {
                    cur.start = next_start;
                    have_cur = true;
                }
                prev_end = next_start = temp_end = 0;
            } else {
                cur.end = pos;
                speeches.push_back(cur);
                have_cur = false;
                prev_end = next_start = temp_end = 0;
                triggered = false;
                continue;
            }
        }
        if (p < neg && triggered) {
            if (!temp_end) temp_end = pos;
            if (double(pos - temp_end) > min_silence_at_max) prev_end = temp_end;
            if (double(pos - temp_end) < min_silence) continue;
            cur.end = temp_end;
            if (double(cur.end - cur.start) > min_speech) speeches.push_back(cur);
            have_cur = false;
            prev_end = next_start = temp_end = 0;
            triggered = false;
            continue;
        }
    }
    if (have_cur && triggered && double(audio_length - cur.start) > min_speech) {
        cur.end = audio_length;
        speeches.push_back(cur);
    }
    const std::int64_t ipad = std::int64_t(pad);
    for (std::size_t i = 0; i < speeches.size(); ++i) {
        auto& s = speeches[i];
        if (i == 0) s.start = std::max<std::int64_t>(0, s.start - ipad);
        if (i + 1 != speeches.size()) {
            const std::int64_t silence = speeches[i + 1].start - s.end;
            if (silence < 2 * ipad) {
                s.end += silence / 2;
                speeches[i + 1].start = std::max<std::int64_t>(0, speeches[i + 1].start - silence / 2);
            } else {
                s.end = std::min(audio_length, s.end + ipad);
                speeches[i + 1].start = std::max<std::int64_t>(0, speeches[i + 1].start - ipad);
            }
        } else {
            s.end = std::min(audio_length, s.end + ipad);
        }
    }
    return speeches;
}

SpeechChunks::SpeechChunks(const std::vector<float>& audio, std::vector<SpeechSpan> spans) {
    const std::int64_t n = std::int64_t(audio.size());
    for (auto s : spans) {
        s.start = std::clamp<std::int64_t>(s.start, 0, n);
        s.end = std::clamp<std::int64_t>(s.end, s.start, n);
        if (s.end <= s.start) continue;
        offsets_.push_back(std::int64_t(joined_.size()));
        joined_.insert(joined_.end(), audio.begin() + s.start, audio.begin() + s.end);
        spans_.push_back(s);
    }
}

double SpeechChunks::original_time(double t) const {
    if (spans_.empty()) return t;
    const double sample = t * VAD_SAMPLE_RATE;
    std::size_t k = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i)
        if (double(offsets_[i]) <= sample) k = i;
    return (double(spans_[k].start) + (sample - double(offsets_[k]))) / VAD_SAMPLE_RATE;
}

}  // namespace lad::ml
