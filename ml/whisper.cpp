#include "ml/whisper.h"

#include <ATen/Parallel.h>
#include <ATen/record_function.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "core/fayly.h"
#include "ml/bpe.h"
#include "ml/kernels.h"
#include "ml/layers.h"
#include "ml/search.h"
#include "ml/threads.h"

namespace lad::ml {

// ---------------------------------------------------------------- признаки

namespace {

double hz_to_mel(double f) {
    const double f_sp = 200.0 / 3, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
    const double logstep = std::log(6.4) / 27.0;
    return f < min_log_hz ? f / f_sp : min_log_mel + std::log(f / min_log_hz) / logstep;
}

double mel_to_hz(double m) {
    const double f_sp = 200.0 / 3, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
    const double logstep = std::log(6.4) / 27.0;
    return m < min_log_mel ? f_sp * m : min_log_hz * std::exp(logstep * (m - min_log_mel));
}

torch::Tensor mel_filters_tensor(int n_mels) {
    auto v = mel_filters(n_mels);
    return torch::from_blob(v.data(), {n_mels, WHISPER_N_FFT / 2 + 1}, torch::kFloat32).clone();
}

torch::Tensor log_mel_tensor(const torch::Tensor& audio, const torch::Tensor& filters) {
    torch::Tensor x = audio;
    if (x.size(0) <= WHISPER_N_FFT / 2)
        x = torch::cat({x, torch::zeros({WHISPER_N_FFT / 2 + 1 - x.size(0)})});
    auto window = torch::hann_window(WHISPER_N_FFT, /*periodic=*/true);
    auto st = torch::stft(x, WHISPER_N_FFT, WHISPER_HOP, WHISPER_N_FFT, window, /*center=*/true, "reflect",
                          /*normalized=*/false, /*onesided=*/true, /*return_complex=*/true);
    auto mag = st.abs().pow(2);
    mag = mag.narrow(1, 0, mag.size(1) - 1);
    auto mel = torch::matmul(filters, mag);
    auto lg = torch::clamp_min(mel, 1e-10).log10();
    lg = torch::maximum(lg, lg.max() - 8.0);
    return (lg + 4.0) / 4.0;
}

}  // namespace

std::vector<float> mel_filters(int n_mels) {
    const int n_freq = WHISPER_N_FFT / 2 + 1;
    std::vector<double> fft(n_freq);
    for (int i = 0; i < n_freq; ++i) fft[i] = double(WHISPER_SAMPLE_RATE) / 2 * i / (n_freq - 1);
    const double mmin = hz_to_mel(0), mmax = hz_to_mel(WHISPER_SAMPLE_RATE / 2.0);
    std::vector<double> mel_f(n_mels + 2);
    for (int i = 0; i < n_mels + 2; ++i) mel_f[i] = mel_to_hz(mmin + (mmax - mmin) * i / (n_mels + 1));
    std::vector<float> w(std::size_t(n_mels) * n_freq);
    for (int m = 0; m < n_mels; ++m) {
        const double d0 = mel_f[m + 1] - mel_f[m], d1 = mel_f[m + 2] - mel_f[m + 1];
        const double enorm = 2.0 / (mel_f[m + 2] - mel_f[m]);
        for (int k = 0; k < n_freq; ++k) {
            double lower = (fft[k] - mel_f[m]) / d0;
            double upper = (mel_f[m + 2] - fft[k]) / d1;
            w[std::size_t(m) * n_freq + k] = float(std::max(0.0, std::min(lower, upper)) * enorm);
        }
    }
    return w;
}

std::vector<float> log_mel(const std::vector<float>& audio, int n_mels, std::int64_t pad,
                           std::int64_t* frames) {
    torch::NoGradGuard ng;
    auto a =
        torch::from_blob(const_cast<float*>(audio.data()), {std::int64_t(audio.size())}, torch::kFloat32);
    if (pad > 0) a = torch::cat({a, torch::zeros({pad})});
    auto m = log_mel_tensor(a, mel_filters_tensor(n_mels)).contiguous();
    if (frames) *frames = m.size(1);
    return std::vector<float>(m.data_ptr<float>(), m.data_ptr<float>() + m.numel());
}

// ---------------------------------------------------------------- модель

namespace {

// Список номеров токенов; ключа нет — пусто; не список целых — ошибка.
std::vector<std::int64_t> json_ids(const nlohmann::json& j, const char* key) {
    std::vector<std::int64_t> r;
    if (!j.contains(key)) return r;
    const auto& a = j[key];
    bool ok = a.is_array();
    if (ok)
        for (const auto& v : a) ok = ok && v.is_number_integer();
    if (!ok)
        throw std::runtime_error(std::string("config.json модели: ") + key + " — не список номеров токенов");
    for (const auto& v : a) r.push_back(v.get<std::int64_t>());
    return r;
}

// Токен языка: «<|ru|>», «<|haw|>» — две-три строчные латинские буквы.
bool token_yazyka(const std::string& t) {
    if (t.size() < 6 || t.size() > 7 || t.compare(0, 2, "<|") != 0 || t.compare(t.size() - 2, 2, "|>") != 0)
        return false;
    for (std::size_t i = 2; i + 2 < t.size(); ++i)
        if (t[i] < 'a' || t[i] > 'z') return false;
    return true;
}

double compression_ratio(const std::string& text) {
    if (text.empty()) return 0;
    uLongf len = compressBound(text.size());
    std::vector<Bytef> buf(len);
    if (compress(buf.data(), &len, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK)
        return 0;
    return double(text.size()) / double(len);
}

struct EncoderLayer {
    LayerNorm ln_attn, ln_ffn;
    MultiHeadAttention attn;
    FeedForward ffn;
};

struct DecoderLayer {
    LayerNorm ln_self, ln_cross, ln_ffn;
    MultiHeadAttention self_attn, cross_attn;
    FeedForward ffn;
};

// Состояние декодера одного окна: кэш самовнимания и ключи/значения памяти.
struct DecoderState {
    std::vector<KVCache> self, cross;
    std::int64_t offset = 0;

    void reorder(const torch::Tensor& origin) {
        for (auto& c : self) c.reorder(origin);
        for (auto& c : cross) {
            if (c.k.size(0) == origin.size(0)) continue;  // строки одного окна одинаковы
            if (c.k.size(0) == 1) {
                c.k = c.k.expand({origin.size(0), -1, -1, -1});
                c.v = c.v.expand({origin.size(0), -1, -1, -1});
            } else {
                c.reorder(origin);
            }
        }
    }
};

struct WindowDecode {
    std::vector<std::int64_t> tokens;  // выбранные токены без конца
    double sum_logprob = 0, avg_logprob = 0, no_speech_prob = 0, temperature = 0, compression = 0;
    std::string text;
};

class Whisper final : public WhisperModel {
  public:
    Whisper(const std::filesystem::path& dir, const WhisperDevice& dev);

    WhisperResult transcribe(const std::vector<float>& audio, const WhisperOptions& opt,
                             VoiceDetector* vad) override {
        try {
            return transcribe_impl(audio, opt, vad);
        } catch (const c10::Error& e) {
            throw std::runtime_error(std::string("сбой распознавания: ") + e.what_without_backtrace());
        }
    }
    WhisperResult transcribe_impl(const std::vector<float>& audio, const WhisperOptions& opt,
                                  VoiceDetector* vad);
    Info info() const override { return info_; }
    std::int64_t special_token(const std::string& token) const override {
        auto id = tok_->token_id(token);
        return id ? *id : -1;
    }
    std::vector<std::int64_t> encode_text(const std::string& text) const override {
        return tok_->encode(text);
    }
    std::string decode_text(const std::vector<std::int64_t>& ids) const override { return text_of(ids); }
    void encode_window(const std::vector<float>& audio) override;
    std::vector<std::int64_t> decode_tokens(const std::vector<std::int64_t>& prefix, int max_tokens,
                                            Decode how, int beam_size, bool allow_end) override;
    std::vector<float> logits_after(const std::vector<std::int64_t>& prefix) override;

  private:
    // [1, n_mels, 3000] → [1, 1500, d]; cancel проверяется между слоями.
    torch::Tensor encode(const torch::Tensor& mel, const std::atomic<bool>* cancel = nullptr) const;
    torch::Tensor decode(const torch::Tensor& tokens, DecoderState& st) const;  // [N, T] → логиты [N, T, V]
    DecoderState new_state(const torch::Tensor& enc) const;
    std::string text_of(const std::vector<std::int64_t>& ids) const;
    std::pair<std::string, double> detect_language(const torch::Tensor& enc) const;
    WindowDecode decode_window(const torch::Tensor& enc, const std::vector<std::int64_t>& prefix,
                               std::size_t sot_index, const WhisperOptions& opt, double temperature,
                               bool timestamps, int max_new) const;
    void suppress(torch::Tensor& lp, std::int64_t step) const;
    void timestamp_rules(torch::Tensor& lp, const std::vector<std::vector<std::int64_t>>& seqs,
                         std::int64_t step, int max_initial) const;
    std::int64_t need_token(const std::string& t) const {
        auto id = tok_->token_id(t);
        if (!id) throw std::runtime_error("в tokenizer.json нет токена " + t);
        return *id;
    }

    std::shared_ptr<const ModelBin> bin_;
    std::shared_ptr<const BpeTokenizer> tok_;
    Info info_;
    torch::Tensor conv1_w_, conv1_b_, conv2_w_, conv2_b_, enc_pos_;
    // int8 с VNNI: вторая свёртка — умножение int8 по развёртке строк времени;
    // веса [out, 3·in] (столбец j·in + c — ядро j, канал c), 1/масштаб строк.
    kernels::PackedI8 conv2_i8_;
    torch::Tensor conv2_inv_;
    std::vector<EncoderLayer> enc_layers_;
    LayerNorm enc_ln_;
    torch::Tensor embed_, dec_pos_;
    bool scale_embeddings_ = false;
    std::vector<DecoderLayer> dec_layers_;
    LayerNorm dec_ln_;
    Linear proj_;
    torch::Tensor mel_filters_;

    std::vector<std::int64_t> suppress_ids_, suppress_begin_, lang_ids_;
    std::int64_t eot_ = 0, sot_ = 0, sot_prev_ = 0, no_speech_ = -1, no_timestamps_ = 0, ts_begin_ = 0;
    std::int64_t transcribe_ = 0, translate_ = 0;
    std::int64_t max_positions_ = 448;

    mutable std::mutex mu_;
    torch::Tensor last_enc_;
};

Whisper::Whisper(const std::filesystem::path& dir, const WhisperDevice& dev) {
    if (dev.device != "cpu" && dev.device != "auto")
        throw std::runtime_error("устройство " + dev.device +
                                 " недоступно: эта сборка считает только на процессоре");
    ComputeType ct = parse_compute_type(dev.compute_type);
    if (!std::filesystem::exists(dir / "model.bin"))
        throw std::runtime_error("нет файла " + (dir / "model.bin").string());
    bin_ = ModelBin::open(dir / "model.bin");
    if (bin_->vid_modeli() != "WhisperSpec")
        throw ModelBinError("model.bin описывает " + bin_->vid_modeli() + ", а не модель Whisper");
    tok_ = nullptr;
    if (std::filesystem::exists(dir / "tokenizer.json")) {
        tok_ = BpeTokenizer::load(dir / "tokenizer.json");
    } else {
        // Папка, как её пишет сам преобразователь, без tokenizer.json: словарь
        // рядом с model.bin (новые версии — vocabulary.json, старые — .txt).
        for (const char* f : {"vocabulary.json", "vocabulary.txt"})
            if (!tok_ && std::filesystem::exists(dir / f))
                tok_ = BpeTokenizer::from_vocabulary(read_vocabulary(dir / f));
        if (!tok_)
            throw std::runtime_error("в папке модели нет словаря (tokenizer.json, vocabulary.json или .txt)");
    }
    nlohmann::json cfg = nlohmann::json::object();
    const bool est_config = std::filesystem::exists(dir / "config.json");
    if (est_config) {
        cfg = nlohmann::json::parse(read_file(dir / "config.json"), nullptr, false);
        if (cfg.is_discarded() || !cfg.is_object()) throw std::runtime_error("config.json модели — не JSON");
    }
    suppress_ids_ = json_ids(cfg, "suppress_ids");
    suppress_begin_ = json_ids(cfg, "suppress_ids_begin");
    lang_ids_ = json_ids(cfg, "lang_ids");

    Weights w(bin_, ct, true);
    torch::NoGradGuard ng;
    // Кодировщик.
    conv1_w_ = w.get("encoder/conv1/weight");
    conv2_w_ = w.get("encoder/conv2/weight");
    if (conv1_w_.dim() != 3 || conv2_w_.dim() != 3 || conv1_w_.size(2) != 3 || conv2_w_.size(2) != 3 ||
        conv2_w_.size(1) != conv1_w_.size(0) || conv2_w_.size(0) != conv1_w_.size(0))
        throw ModelBinError("в model.bin свёртки кодировщика не той формы");
    conv1_b_ = w.get("encoder/conv1/bias", {conv1_w_.size(0)});
    conv2_b_ = w.get("encoder/conv2/bias", {conv2_w_.size(0)});
    if (ct == ComputeType::INT8 && kernels::have_vnni()) {
        torch::Tensor scale;
        std::tie(conv2_i8_, scale) =
            kernels::quantize_pack(conv2_w_.permute({0, 2, 1}).reshape({conv2_w_.size(0), -1}).contiguous());
        conv2_inv_ = (1.0 / scale).to(torch::kFloat32).contiguous();
        conv2_w_ = torch::Tensor();  // вторая копия весов свёртки не нужна
    }
    info_.n_mels = int(conv1_w_.size(1));
    info_.d_model = int(conv1_w_.size(0));
    const std::int64_t d = info_.d_model;
    if (info_.n_mels != 80 && info_.n_mels != 128)
        throw ModelBinError("в model.bin " + std::to_string(info_.n_mels) + " полос mel (бывает 80 или 128)");
    const std::int64_t enc_heads = bin_->get_int("encoder/num_heads", 0);
    const std::int64_t dec_heads = bin_->get_int("decoder/num_heads", enc_heads);
    if (enc_heads <= 0 || dec_heads <= 0) throw ModelBinError("в model.bin нет числа голов внимания");
    if (w.has("encoder/position_encodings/encodings")) {
        enc_pos_ = w.get("encoder/position_encodings/encodings");
        if (enc_pos_.dim() != 2 || enc_pos_.size(1) != d || enc_pos_.size(0) < WHISPER_N_FRAMES / 2)
            throw ModelBinError("в model.bin таблица положений кодировщика не той формы");
    } else {
        enc_pos_ = sinusoidal_positions(WHISPER_N_FRAMES / 2, d);
    }
    Activation act = activation_from_code(bin_->get_int("decoder/activation", 3));
    for (int i = 0;; ++i) {
        const std::string p = "encoder/layer_" + std::to_string(i);
        if (!w.has(p + "/self_attention/linear_0/weight")) break;
        EncoderLayer L;
        L.ln_attn = LayerNorm(w, p + "/self_attention/layer_norm");
        // Кодировщику всегда приходит окно целиком: 1500 строк.
        L.attn = MultiHeadAttention(w, p + "/self_attention", enc_heads, true, Linear::Rows::MANY);
        L.ln_ffn = LayerNorm(w, p + "/ffn/layer_norm");
        L.ffn = FeedForward(w, p + "/ffn", act, Linear::Rows::MANY);
        if (L.attn.model_dim() != d) throw ModelBinError("в model.bin ширина слоя " + p + " не та");
        enc_layers_.push_back(std::move(L));
    }
    enc_ln_ = LayerNorm(w, "encoder/layer_norm");
    // Декодер.
    embed_ = w.get("decoder/embeddings/weight");
    if (embed_.dim() != 2 || embed_.size(1) != d)
        throw ModelBinError("в model.bin вложения декодера не той формы");
    info_.vocab_size = int(embed_.size(0));
    dec_pos_ = w.get("decoder/position_encodings/encodings");
    if (dec_pos_.dim() != 2 || dec_pos_.size(1) != d)
        throw ModelBinError("в model.bin положения декодера не той формы");
    max_positions_ = dec_pos_.size(0);
    scale_embeddings_ = bin_->get_bool("decoder/scale_embeddings", false);
    for (int i = 0;; ++i) {
        const std::string p = "decoder/layer_" + std::to_string(i);
        if (!w.has(p + "/self_attention/linear_0/weight")) break;
        DecoderLayer L;
        L.ln_self = LayerNorm(w, p + "/self_attention/layer_norm");
        L.self_attn = MultiHeadAttention(w, p + "/self_attention", dec_heads, true);
        L.ln_cross = LayerNorm(w, p + "/attention/layer_norm");
        L.cross_attn = MultiHeadAttention(w, p + "/attention", dec_heads, false);
        L.ln_ffn = LayerNorm(w, p + "/ffn/layer_norm");
        L.ffn = FeedForward(w, p + "/ffn", act);
        if (L.self_attn.model_dim() != d || L.cross_attn.model_dim() != d)
            throw ModelBinError("в model.bin ширина слоя " + p + " не та");
        dec_layers_.push_back(std::move(L));
    }
    dec_ln_ = LayerNorm(w, "decoder/layer_norm");
    const bool own_proj = w.has("decoder/projection/weight");
    const bool tied =
        !own_proj || bin_->find("decoder/projection/weight") == bin_->find("decoder/embeddings/weight");
    proj_ = own_proj ? Linear(w, "decoder/projection")
                     : Linear(embed_, torch::Tensor(), ct == ComputeType::INT8, &w);
    if (tied) {
        // Выходной слой связан с вложениями: вторая таблица не нужна. Из
        // квантованного слоя вложения читаем, если он квантован при загрузке из
        // них же или в файле уже int8 (те же числа); иначе — его же тензор.
        const bool file_int8 = bin_->at("decoder/embeddings/weight").dtype == DType::INT8;
        if (proj_.quantized() && (!own_proj || file_int8)) {
            embed_ = torch::Tensor();
            w.release("decoder/embeddings/weight");
        } else if (!proj_.quantized())
            embed_ = proj_.dense_weight();
    }
    if (proj_.in_features() != d || proj_.out_features() != info_.vocab_size)
        throw ModelBinError("в model.bin выходной слой декодера не той формы");
    if (enc_layers_.empty() || dec_layers_.empty())
        throw ModelBinError("в model.bin нет слоёв кодировщика или декодера");
    info_.encoder_layers = int(enc_layers_.size());
    info_.decoder_layers = int(dec_layers_.size());
    info_.compute_type = compute_type_name(ct);
    mel_filters_ = mel_filters_tensor(info_.n_mels);

    eot_ = need_token("<|endoftext|>");
    sot_ = need_token("<|startoftranscript|>");
    sot_prev_ = need_token("<|startofprev|>");
    transcribe_ = need_token("<|transcribe|>");
    translate_ = need_token("<|translate|>");
    no_timestamps_ = need_token("<|notimestamps|>");
    auto ns = tok_->token_id("<|nospeech|>");
    if (!ns) ns = tok_->token_id("<|nocaptions|>");
    no_speech_ = ns ? *ns : -1;
    auto t0 = tok_->token_id("<|0.00|>");
    ts_begin_ = t0 ? *t0 : no_timestamps_ + 1;
    if (!est_config) {
        // Без config.json языки берутся из особых токенов словаря: они стоят
        // между <|startoftranscript|> и <|translate|>.
        for (std::int64_t id = sot_ + 1; id < translate_; ++id)
            if (tok_->is_special(id) && token_yazyka(tok_->token(id))) lang_ids_.push_back(id);
    }
    info_.multilingual = !lang_ids_.empty();
    for (auto id : suppress_ids_)
        if (id < 0 || id >= info_.vocab_size)
            throw std::runtime_error("config.json: suppress_ids вне словаря");
    for (auto id : suppress_begin_)
        if (id < 0 || id >= info_.vocab_size)
            throw std::runtime_error("config.json: suppress_ids_begin вне словаря");
    for (auto id : lang_ids_)
        if (id < 0 || id >= info_.vocab_size) throw std::runtime_error("config.json: lang_ids вне словаря");
    if (eot_ >= info_.vocab_size || ts_begin_ >= info_.vocab_size || sot_ >= info_.vocab_size)
        throw std::runtime_error("tokenizer.json не подходит к модели: особые токены вне словаря");
}

torch::Tensor Whisper::encode(const torch::Tensor& mel, const std::atomic<bool>* cancel) const {
    auto x = torch::gelu(torch::conv1d(mel, conv1_w_, conv1_b_, 1, 1));
    if (conv2_inv_.defined()) {
        // Строки времени с нулевыми полями: строка t развёртки (ядро 3, шаг 2) —
        // три строки подряд с 2t, то есть 3·d чисел с шагом 2·d, без копии.
        const std::int64_t T = x.size(2), d = x.size(1), To = (T - 1) / 2 + 1;
        std::vector<torch::Tensor> outs;
        for (std::int64_t b = 0; b < x.size(0); ++b) {
            auto rows = torch::zeros({T + 2, d}, x.options());
            // Перекладка кусками по 32 отсчёта: куски помещаются в кэш и идут по потокам.
            at::parallel_for(0, T, 32, [&](std::int64_t lo, std::int64_t hi) {
                for (std::int64_t t = lo; t < hi; t += 32) {
                    const std::int64_t n = std::min<std::int64_t>(32, hi - t);
                    rows.narrow(0, 1 + t, n).copy_(x[b].narrow(1, t, n).t());
                }
            });
            auto cols = rows.as_strided({To, 3 * d}, {2 * d, 1});
            outs.push_back(kernels::linear_i8_packed(cols, conv2_i8_, conv2_inv_, conv2_b_, true));
        }
        x = outs.size() == 1 ? outs.front().unsqueeze(0) : torch::stack(outs);
        x.add_(enc_pos_.narrow(0, 0, To));
    } else {
        x = torch::gelu(torch::conv1d(x, conv2_w_, conv2_b_, 2, 1));
        x = x.transpose(1, 2);  // [1, 1500, d]
        x = (x + enc_pos_.narrow(0, 0, x.size(1))).contiguous();
    }
    // Остаток прибавляется на месте (x — свой тензор после сложения с
    // положениями) в одном проходе с нормировкой следующей части.
    torch::Tensor r;
    for (const auto& L : enc_layers_) {
        if (cancel && cancel->load()) throw WhisperOtmena();
        r = L.attn.self_forward(L.ln_attn.add_forward(x, r), nullptr, false);
        r = L.ffn.forward(L.ln_ffn.add_forward(x, r));
    }
    return enc_ln_.add_forward(x, r);
}

DecoderState Whisper::new_state(const torch::Tensor& enc) const {
    DecoderState st;
    st.self.resize(dec_layers_.size());
    for (const auto& L : dec_layers_) st.cross.push_back(L.cross_attn.memory_kv(enc));
    return st;
}

torch::Tensor Whisper::decode(const torch::Tensor& tokens, DecoderState& st) const {
    const std::int64_t T = tokens.size(1);
    if (st.offset + T > max_positions_)
        throw std::runtime_error("декодер: последовательность длиннее " + std::to_string(max_positions_));
    auto x = embed_.defined() ? torch::embedding(embed_, tokens)
                              : proj_.rows(tokens.reshape({-1})).view({tokens.size(0), T, -1});
    if (scale_embeddings_) x = x * std::sqrt(double(info_.d_model));
    x = x + dec_pos_.narrow(0, st.offset, T);
    for (std::size_t i = 0; i < dec_layers_.size(); ++i) {
        const auto& L = dec_layers_[i];
        x = x + L.self_attn.self_forward(L.ln_self(x), &st.self[i], true);
        {
            RECORD_FUNCTION("lad::whisper_cross", c10::ArrayRef<c10::IValue>{});  // видно профилю
            x = x + L.cross_attn.cross_forward(L.ln_cross(x), st.cross[i]);
        }
        x = x + L.ffn.forward(L.ln_ffn(x));
    }
    st.offset += T;
    auto h = dec_ln_(x);
    RECORD_FUNCTION("lad::whisper_logits", c10::ArrayRef<c10::IValue>{});
    return proj_(h);
}

std::string Whisper::text_of(const std::vector<std::int64_t>& ids) const {
    std::vector<std::int64_t> t;
    for (auto id : ids)
        if (id < eot_) t.push_back(id);
    return tok_->decode(t);
}

std::pair<std::string, double> Whisper::detect_language(const torch::Tensor& enc) const {
    if (lang_ids_.empty()) return {"en", 1.0};
    DecoderState st = new_state(enc);
    auto logits = decode(torch::tensor({sot_}, torch::kLong).view({1, 1}), st)[0][0];
    auto ids = torch::tensor(lang_ids_, torch::kLong);
    auto p = torch::softmax(logits.index_select(0, ids), -1);
    auto best = p.argmax().item<std::int64_t>();
    std::string tok = tok_->token(lang_ids_[best]);
    std::string code = tok.size() > 4 ? tok.substr(2, tok.size() - 4) : tok;
    return {code, p[best].item<double>()};
}

void Whisper::suppress(torch::Tensor& lp, std::int64_t step) const {
    const std::int64_t n = lp.size(0), V = lp.size(1);
    float* base = lp.data_ptr<float>();
    const float NEG = -INFINITY;
    for (std::int64_t r = 0; r < n; ++r) {
        float* row = base + r * V;
        for (auto id : suppress_ids_) row[id] = NEG;
        if (step == 0)
            for (auto id : suppress_begin_) row[id] = NEG;
    }
}

void Whisper::timestamp_rules(torch::Tensor& lp, const std::vector<std::vector<std::int64_t>>& seqs,
                              std::int64_t step, int max_initial) const {
    const std::int64_t n = lp.size(0), V = lp.size(1), tb = ts_begin_;
    float* base = lp.data_ptr<float>();
    const float NEG = -INFINITY;
    for (std::int64_t r = 0; r < n; ++r) {
        float* row = base + r * V;
        row[no_timestamps_] = NEG;
        const auto& seq = seqs[r];
        const bool last_ts = !seq.empty() && seq.back() >= tb;
        const bool penult_ts = seq.size() < 2 || seq[seq.size() - 2] >= tb;
        if (last_ts) {
            if (penult_ts) {
                for (std::int64_t t = tb; t < V; ++t) row[t] = NEG;
            } else {
                for (std::int64_t t = 0; t < eot_; ++t) row[t] = NEG;
            }
        }
        std::int64_t last_stamp = -1;
        for (auto it = seq.rbegin(); it != seq.rend(); ++it)
            if (*it >= tb) {
                last_stamp = *it;
                break;
            }
        if (last_stamp >= 0) {
            std::int64_t upto = (last_ts && !penult_ts) ? last_stamp : last_stamp + 1;
            for (std::int64_t t = tb; t < std::min(upto, V); ++t) row[t] = NEG;
        }
        if (step == 0) {
            for (std::int64_t t = 0; t < tb; ++t) row[t] = NEG;
            if (max_initial >= 0)
                for (std::int64_t t = tb + max_initial + 1; t < V; ++t) row[t] = NEG;
        }
        // Если метка времени вероятнее любого слова — только метки.
        double mx = -INFINITY;
        for (std::int64_t t = tb; t < V; ++t) mx = std::max(mx, double(row[t]));
        double ts_lse = -INFINITY;
        if (mx > -INFINITY) {
            double s = 0;
            for (std::int64_t t = tb; t < V; ++t) s += std::exp(double(row[t]) - mx);
            ts_lse = mx + std::log(s);
        }
        double text_max = -INFINITY;
        for (std::int64_t t = 0; t < tb; ++t) text_max = std::max(text_max, double(row[t]));
        if (ts_lse > text_max)
            for (std::int64_t t = 0; t < tb; ++t) row[t] = NEG;
    }
}

WindowDecode Whisper::decode_window(const torch::Tensor& enc, const std::vector<std::int64_t>& prefix,
                                    std::size_t sot_index, const WhisperOptions& opt, double temperature,
                                    bool timestamps, int max_new) const {
    DecoderState st = new_state(enc);
    auto logits = decode(torch::tensor(prefix, torch::kLong).view({1, -1}), st);
    WindowDecode out;
    out.temperature = temperature;
    if (no_speech_ >= 0)
        out.no_speech_prob =
            torch::softmax(logits[0][std::int64_t(sot_index)], -1)[no_speech_].item<double>();
    auto first = logits.select(1, logits.size(1) - 1);  // [1, V]

    const int max_initial = int(std::lround(opt.max_initial_timestamp / 0.02));
    SearchCallbacks cb;
    cb.step = [&](const torch::Tensor& tokens, std::int64_t) {
        if (opt.cancel && opt.cancel->load()) throw WhisperOtmena();
        return decode(tokens.view({-1, 1}), st).select(1, 0);
    };
    cb.reorder = [&](const torch::Tensor& origin) { st.reorder(origin); };
    cb.process = [&](torch::Tensor& lp, const std::vector<std::vector<std::int64_t>>& seqs,
                     std::int64_t step) {
        suppress(lp, step);
        if (timestamps) timestamp_rules(lp, seqs, step, max_initial);
    };
    SearchOptions so;
    so.end_id = eot_;
    so.max_steps = std::max<std::int64_t>(
        1, std::min<std::int64_t>(max_new, max_positions_ - std::int64_t(prefix.size())));
    so.length_penalty = opt.length_penalty;
    so.temperature = temperature;
    so.seed = opt.seed;
    Hypothesis best;
    if (temperature > 0 || beam_v_predelah(opt.beam_size) == 1) {
        best = greedy_search(first, cb, so)[0];
    } else {
        so.beam_size = beam_v_predelah(opt.beam_size);
        best = beam_search(first, cb, so)[0][0];
    }
    out.tokens = best.ids;
    out.sum_logprob = best.sum_logprob;
    out.avg_logprob = best.sum_logprob / double(best.ids.size() + 1);
    out.text = text_of(out.tokens);
    out.compression = compression_ratio(out.text);
    return out;
}

void Whisper::encode_window(const std::vector<float>& audio) {
    std::lock_guard lock(mu_);
    torch::NoGradGuard ng;
    auto a =
        torch::from_blob(const_cast<float*>(audio.data()), {std::int64_t(audio.size())}, torch::kFloat32);
    a = torch::cat({a, torch::zeros({WHISPER_N_SAMPLES})});
    auto mel = log_mel_tensor(a, mel_filters_).narrow(1, 0, WHISPER_N_FRAMES).unsqueeze(0);
    last_enc_ = encode(mel);
}

std::vector<std::int64_t> Whisper::decode_tokens(const std::vector<std::int64_t>& prefix, int max_tokens,
                                                 Decode how, int beam_size, bool allow_end) {
    std::lock_guard lock(mu_);
    torch::NoGradGuard ng;
    if (!last_enc_.defined()) throw std::runtime_error("сначала нужен encode_window");
    SearchOptions so;
    so.end_id = eot_;
    so.max_steps = max_tokens;
    SearchCallbacks cb;
    auto filter = [&](torch::Tensor& lp, std::int64_t step) {
        suppress(lp, step);
        if (!allow_end) lp.select(1, eot_).fill_(-INFINITY);
    };
    cb.process = [&](torch::Tensor& lp, const std::vector<std::vector<std::int64_t>>&, std::int64_t step) {
        filter(lp, step);
    };
    if (how == Decode::GREEDY_UNCACHED) {
        // Без кэша самовнимания: каждый шаг заново прогоняет всю последовательность.
        std::vector<std::int64_t> seq = prefix;
        std::vector<std::int64_t> out;
        // Ключи и значения памяти считаются один раз и здесь: без кэша только самовнимание.
        const DecoderState base = new_state(last_enc_);
        for (int s = 0; s < max_tokens; ++s) {
            DecoderState st = base;
            auto logits = decode(torch::tensor(seq, torch::kLong).view({1, -1}), st);
            auto lp = torch::log_softmax(logits[0][logits.size(1) - 1].unsqueeze(0), -1).contiguous();
            filter(lp, s);
            auto tok = lp.argmax(-1).item<std::int64_t>();
            if (tok == eot_) break;
            out.push_back(tok);
            seq.push_back(tok);
        }
        return out;
    }
    DecoderState st = new_state(last_enc_);
    auto logits = decode(torch::tensor(prefix, torch::kLong).view({1, -1}), st);
    auto first = logits.select(1, logits.size(1) - 1);
    cb.step = [&](const torch::Tensor& tokens, std::int64_t) {
        return decode(tokens.view({-1, 1}), st).select(1, 0);
    };
    cb.reorder = [&](const torch::Tensor& origin) { st.reorder(origin); };
    if (how == Decode::GREEDY_CACHED) return greedy_search(first, cb, so)[0].ids;
    so.beam_size = beam_v_predelah(beam_size);
    return beam_search(first, cb, so)[0][0].ids;
}

std::vector<float> Whisper::logits_after(const std::vector<std::int64_t>& prefix) {
    std::lock_guard lock(mu_);
    torch::NoGradGuard ng;
    if (!last_enc_.defined()) throw std::runtime_error("сначала нужен encode_window");
    DecoderState st = new_state(last_enc_);
    auto logits = decode(torch::tensor(prefix, torch::kLong).view({1, -1}), st);
    auto last = logits[0][logits.size(1) - 1].contiguous();
    return std::vector<float>(last.data_ptr<float>(), last.data_ptr<float>() + last.numel());
}

WhisperResult Whisper::transcribe_impl(const std::vector<float>& audio_in, const WhisperOptions& opt,
                                       VoiceDetector* vad) {
    std::lock_guard lock(mu_);
    torch::NoGradGuard ng;
    WhisperResult res;
    res.duration = double(audio_in.size()) / WHISPER_SAMPLE_RATE;
    std::optional<std::int64_t> lang_token;
    if (opt.language && !opt.language->empty()) {
        auto id = tok_->token_id("<|" + *opt.language + "|>");
        if (info_.multilingual &&
            (!id || std::find(lang_ids_.begin(), lang_ids_.end(), *id) == lang_ids_.end()))
            throw std::runtime_error("язык «" + *opt.language + "» этой моделью не распознаётся");
        if (id) lang_token = *id;
    }
    for (float x : audio_in)
        if (!std::isfinite(x))
            throw std::runtime_error("в записи нечисловые отсчёты (NaN или бесконечность)");
    const std::vector<float>* audio = &audio_in;
    std::optional<SpeechChunks> chunks;
    if (opt.vad_filter) {
        if (!vad) throw std::runtime_error("фильтр речи включён, а определителя речи нет");
        chunks.emplace(audio_in, vad->speech_timestamps(audio_in, opt.vad));
        audio = &chunks->joined();
    }
    res.duration_after_vad = double(audio->size()) / WHISPER_SAMPLE_RATE;
    if (opt.language && !opt.language->empty()) {
        res.language = *opt.language;
        res.language_probability = 1.0;
    }
    if (audio->empty()) return res;

    auto a =
        torch::from_blob(const_cast<float*>(audio->data()), {std::int64_t(audio->size())}, torch::kFloat32);
    a = torch::cat({a, torch::zeros({WHISPER_N_SAMPLES})});
    auto mel = log_mel_tensor(a, mel_filters_);  // [n_mels, frames]
    const std::int64_t content_frames = mel.size(1) - WHISPER_N_FRAMES;

    const bool timestamps = !opt.without_timestamps;
    const int max_new = opt.max_new_tokens > 0 ? opt.max_new_tokens : int(max_positions_ / 2);
    std::vector<std::int64_t> prompt_tokens;
    if (opt.initial_prompt && !opt.initial_prompt->empty()) {
        std::string p = *opt.initial_prompt;
        auto b = p.find_first_not_of(" \t\r\n");
        auto e = p.find_last_not_of(" \t\r\n");
        p = b == std::string::npos ? "" : p.substr(b, e - b + 1);
        if (!p.empty()) prompt_tokens = tok_->encode(" " + p);
    }
    std::vector<std::int64_t> previous;  // токены прежних окон (если учитывать прежний текст)

    std::int64_t seek = 0;
    while (seek < content_frames) {
        const std::int64_t segment_size = std::min<std::int64_t>(WHISPER_N_FRAMES, content_frames - seek);
        const double time_offset = double(seek) * WHISPER_HOP / WHISPER_SAMPLE_RATE;
        const double segment_duration = double(segment_size) * WHISPER_HOP / WHISPER_SAMPLE_RATE;
        if (opt.cancel && opt.cancel->load()) throw WhisperOtmena();
        auto window = mel.narrow(1, seek, WHISPER_N_FRAMES).unsqueeze(0).contiguous();
        auto enc = encode(window, opt.cancel);
        if (!lang_token) {
            auto [code, prob] = detect_language(enc);
            res.language = code;
            res.language_probability = prob;
            auto id = tok_->token_id("<|" + code + "|>");
            lang_token = id ? *id : -1;
        }
        std::vector<std::int64_t> prefix;
        std::vector<std::int64_t> ctx = prompt_tokens;
        if (opt.condition_on_previous_text) ctx.insert(ctx.end(), previous.begin(), previous.end());
        if (!ctx.empty()) {
            const std::size_t keep = std::size_t(max_positions_ / 2 - 1);
            if (ctx.size() > keep) ctx.erase(ctx.begin(), ctx.end() - std::ptrdiff_t(keep));
            prefix.push_back(sot_prev_);
            prefix.insert(prefix.end(), ctx.begin(), ctx.end());
        }
        const std::size_t sot_index = prefix.size();
        prefix.push_back(sot_);
        if (info_.multilingual && *lang_token >= 0) {
            prefix.push_back(*lang_token);
            prefix.push_back(opt.task == "translate" ? translate_ : transcribe_);
        }
        if (!timestamps) prefix.push_back(no_timestamps_);

        WindowDecode wd;
        std::vector<double> temps = opt.temperatures.empty() ? std::vector<double>{0.0} : opt.temperatures;
        for (double t : temps) {
            wd = decode_window(enc, prefix, sot_index, opt, t, timestamps, max_new);
            bool fallback =
                wd.compression > opt.compression_ratio_threshold || wd.avg_logprob < opt.log_prob_threshold;
            if (wd.no_speech_prob > opt.no_speech_threshold) fallback = false;  // тишина: не перебираем
            if (!fallback) break;
        }
        if (wd.no_speech_prob > opt.no_speech_threshold && wd.avg_logprob < opt.log_prob_threshold) {
            seek += segment_size;  // окно без речи
            continue;
        }

        auto add_segment = [&](double start, double end, std::vector<std::int64_t> toks) {
            WhisperSegment s;
            s.start = start;
            s.end = end;
            s.text = text_of(toks);
            s.tokens = std::move(toks);
            s.no_speech_prob = wd.no_speech_prob;
            s.avg_logprob = wd.avg_logprob;
            s.compression_ratio = wd.compression;
            s.temperature = wd.temperature;
            bool blank = s.text.find_first_not_of(" \t\r\n") == std::string::npos;
            if (!blank) res.segments.push_back(std::move(s));
        };
        const auto& tk = wd.tokens;
        const std::int64_t tb = ts_begin_;
        if (timestamps) {
            const bool single_end = tk.size() >= 2 && tk[tk.size() - 2] < tb && tk.back() >= tb;
            std::vector<std::size_t> cuts;
            for (std::size_t i = 1; i < tk.size(); ++i)
                if (tk[i - 1] >= tb && tk[i] >= tb) cuts.push_back(i);
            if (!cuts.empty()) {
                if (single_end) cuts.push_back(tk.size());
                std::size_t last = 0;
                for (auto cut : cuts) {
                    std::vector<std::int64_t> part(tk.begin() + std::ptrdiff_t(last),
                                                   tk.begin() + std::ptrdiff_t(cut));
                    if (!part.empty()) {
                        double st = time_offset + double(std::max<std::int64_t>(part.front() - tb, 0)) * 0.02;
                        double en = time_offset + double(std::max<std::int64_t>(part.back() - tb, 0)) * 0.02;
                        add_segment(st, en, part);
                    }
                    last = cut;
                }
                if (single_end) {
                    seek += segment_size;
                } else {
                    std::int64_t pos = tk[last - 1] - tb;
                    seek += std::max<std::int64_t>(pos * 2, 1);
                }
            } else {
                double dur = segment_duration;
                for (auto it = tk.rbegin(); it != tk.rend(); ++it)
                    if (*it >= tb) {
                        if (*it != tb) dur = double(*it - tb) * 0.02;
                        break;
                    }
                add_segment(time_offset, time_offset + dur, tk);
                seek += segment_size;
            }
        } else {
            add_segment(time_offset, time_offset + segment_duration, tk);
            seek += segment_size;
        }
        if (opt.condition_on_previous_text) {
            if (wd.temperature > 0.5) {
                previous.clear();
            } else {
                for (auto t : tk)
                    if (t < eot_ || t >= tb) previous.push_back(t);
            }
        }
    }
    if (chunks) {
        for (auto& s : res.segments) {
            s.start = chunks->original_time(s.start);
            s.end = chunks->original_time(s.end);
        }
    }
    return res;
}

}  // namespace

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path& dir, const WhisperDevice& dev) {
    ensure_threads();
    try {
        return std::make_unique<Whisper>(dir, dev);
    } catch (const c10::Error& e) {
        throw std::runtime_error(std::string("модель не собралась: ") + e.what_without_backtrace());
    }
}

}  // namespace lad::ml
