// sfxgen: synthesises every sound the game plays into Ogg Vorbis files.
//
//   zembrolt-sfxgen OUTDIR          write the clips (mono Ogg Vorbis) into OUTDIR
//   zembrolt-sfxgen --check DIR     measure the clips in DIR and fail on a bad one
//
// Everything is computed from fixed seeds, so a run writes the same bytes
// every time. Effects are 22050 Hz; the music loop is 11025 Hz to stay small
// (it is soft, low material with little above 4 kHz).
//
// The check decodes each file back (with the game's decoder) and verifies what ears would: no clipping
// (peak at most -0.5 dBFS), no DC offset, a length in the expected range,
// a sensible loudness, and for loops a seam no sharper than the clip's own
// steepest step.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>  // the game's decoder (libstb), to check what it will hear

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kFxRate = 22050;
constexpr int kMusicRate = 11025;

using Buffer = std::vector<double>;

// =============================================================================
// Building blocks
// =============================================================================

/// Deterministic noise (xorshift), uniform in [-1, 1].
class Noise {
 public:
  explicit Noise(uint64_t seed) : m_s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double Next() {
    m_s ^= m_s << 13;
    m_s ^= m_s >> 7;
    m_s ^= m_s << 17;
    return static_cast<double>(m_s >> 11) / static_cast<double>(1ull << 52) - 1.0;
  }
  double Range(double lo, double hi) { return lo + (hi - lo) * 0.5 * (Next() + 1.0); }

 private:
  uint64_t m_s;
};

/// Piecewise curve through (time, value) keys with smooth (cosine) easing.
struct Curve {
  std::vector<std::pair<double, double>> keys;
  double At(double t) const {
    if (keys.empty()) return 0;
    if (t <= keys.front().first) return keys.front().second;
    for (size_t i = 1; i < keys.size(); ++i) {
      if (t <= keys[i].first) {
        auto [t0, v0] = keys[i - 1];
        auto [t1, v1] = keys[i];
        double u = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0;
        u = 0.5 - 0.5 * std::cos(kPi * u);
        return v0 + (v1 - v0) * u;
      }
    }
    return keys.back().second;
  }
  Curve Scaled(double timeScale, double valueScale) const {
    Curve c;
    for (auto [t, v] : keys) c.keys.push_back({t * timeScale, v * valueScale});
    return c;
  }
};

/// Two-pole resonant filter (RBJ biquad), for band-pass and low-pass.
class Biquad {
 public:
  static Biquad LowPass(double hz, double q, int rate) { return Make(hz, q, rate, false); }
  static Biquad BandPass(double hz, double q, int rate) { return Make(hz, q, rate, true); }
  double Run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  /// Retunes without clearing the state (for sweeps).
  void Retune(double hz, double q, int rate, bool band) {
    Biquad n = Make(hz, q, rate, band);
    b0 = n.b0, b1 = n.b1, b2 = n.b2, a1 = n.a1, a2 = n.a2;
  }

 private:
  static Biquad Make(double hz, double q, int rate, bool band) {
    Biquad f;
    hz = std::clamp(hz, 10.0, rate * 0.45);
    double w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    double a0 = 1 + alpha;
    if (band) {
      f.b0 = alpha / a0, f.b1 = 0, f.b2 = -alpha / a0;
    } else {
      f.b0 = (1 - c) / 2 / a0, f.b1 = (1 - c) / a0, f.b2 = (1 - c) / 2 / a0;
    }
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
    return f;
  }
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

Buffer Silence(double seconds, int rate) { return Buffer(static_cast<size_t>(std::lround(seconds * rate)), 0.0); }

/// Adds `src` into `dst` starting at `at` seconds, times `gain`; with `wrap`
/// the overflow continues at the start (for loops).
void Mix(Buffer& dst, const Buffer& src, double at, int rate, double gain = 1.0, bool wrap = false) {
  long start = std::lround(at * rate);
  for (size_t i = 0; i < src.size(); ++i) {
    long j = start + static_cast<long>(i);
    if (wrap) j = ((j % static_cast<long>(dst.size())) + static_cast<long>(dst.size())) % static_cast<long>(dst.size());
    if (j >= 0 && j < static_cast<long>(dst.size())) dst[static_cast<size_t>(j)] += gain * src[i];
  }
}

/// Short raised-cosine fades so one-shots start and end at zero.
void Fade(Buffer& b, int rate, double inSec = 0.003, double outSec = 0.01) {
  size_t in = std::min(b.size(), static_cast<size_t>(inSec * rate));
  size_t out = std::min(b.size(), static_cast<size_t>(outSec * rate));
  for (size_t i = 0; i < in; ++i) b[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / in);
  for (size_t i = 0; i < out; ++i) b[b.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / out);
}

/// Removes DC with a gentle high-pass (one-shots).
void DcBlock(Buffer& b, int rate) {
  const double r = std::exp(-2 * kPi * 15.0 / rate);
  double x1 = 0, y1 = 0;
  for (double& x : b) {
    double y = x - x1 + r * y1;
    x1 = x;
    y1 = y;
    x = y;
  }
}

/// Loops keep their seam: subtracting the mean removes DC without a filter's
/// start-up transient.
void RemoveMean(Buffer& b) {
  double m = 0;
  for (double x : b) m += x;
  m /= std::max<size_t>(1, b.size());
  for (double& x : b) x -= m;
}

/// Folds a render of loopLength + overlap samples into a seamless loop: the
/// overlap past the end is cross-faded into the start.
Buffer FoldLoop(const Buffer& b, size_t loopLength) {
  Buffer out(b.begin(), b.begin() + static_cast<long>(loopLength));
  size_t overlap = b.size() - loopLength;
  for (size_t i = 0; i < overlap && i < loopLength; ++i) {
    double w = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / overlap);  // 0 -> 1
    out[i] = b[i] * w + b[loopLength + i] * (1 - w);
  }
  return out;
}

void Normalise(Buffer& b, double peakDb) {
  double peak = 0;
  for (double x : b) peak = std::max(peak, std::fabs(x));
  if (peak <= 0) return;
  double g = std::pow(10.0, peakDb / 20.0) / peak;
  for (double& x : b) x *= g;
}

// =============================================================================
// Voices
// =============================================================================

/// A voiced sound by additive synthesis: harmonics of f0(t) shaped by up to
/// three formants, plus breath. The formant shape is what makes a "mi-aow"
/// sound like one rather than a whistle.
struct Voice {
  Curve f0, amp, f1, f2, f3;
  double breath = 0.06;  ///< noise share
  double vibratoHz = 5.5, vibratoDepth = 0.012;
  Curve trill;  ///< amplitude flutter depth over time ("mrrr")
  double trillHz = 28;
};

Buffer RenderVoice(const Voice& v, double seconds, int rate, uint64_t seed) {
  Buffer out = Silence(seconds, rate);
  Noise noise(seed);
  Biquad breathFilter = Biquad::BandPass(3000, 1.2, rate);
  double phase = 0, jitter = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    jitter = 0.995 * jitter + 0.005 * noise.Next();
    double f0 = v.f0.At(t) * (1 + v.vibratoDepth * std::sin(2 * kPi * v.vibratoHz * t) + 0.02 * jitter);
    phase += 2 * kPi * f0 / rate;
    if (phase > 2 * kPi * 1000) phase -= 2 * kPi * 1000;
    const double F[3] = {v.f1.At(t), v.f2.At(t), v.f3.At(t)};
    const double A[3] = {1.0, 0.75, 0.35};
    const double BW[3] = {180, 260, 400};
    double s = 0;
    for (int k = 1; k * f0 < std::min(9000.0, rate * 0.45); ++k) {
      double f = k * f0, g = 0.015;
      for (int j = 0; j < 3; ++j) {
        double d = (f - F[j]) / (BW[j] * 0.5);
        g += A[j] / std::sqrt(1 + d * d);
      }
      s += g / std::sqrt(static_cast<double>(k)) * std::sin(k * phase);
    }
    breathFilter.Retune(F[1], 1.5, rate, true);
    s += v.breath * 4 * breathFilter.Run(noise.Next());
    double a = v.amp.At(t);
    if (!v.trill.keys.empty()) a *= 1 - v.trill.At(t) * (0.5 + 0.5 * std::sin(2 * kPi * v.trillHz * t));
    out[i] = s * a;
  }
  return out;
}

/// Two syllables: a short closed "mi" rising into a long open "aow" that
/// falls away. `pitch` scales f0, `len` stretches time.
Buffer Meow(double pitch, double len, double trill, uint64_t seed) {
  Voice v;
  v.f0 = Curve{{{0.00, 560}, {0.11, 700}, {0.15, 660}, {0.30, 820}, {0.46, 760}, {0.75, 470}}}.Scaled(len, pitch);
  v.amp =
      Curve{
          {{0.00, 0.0}, {0.03, 0.55}, {0.10, 0.7}, {0.145, 0.32}, {0.21, 1.0}, {0.50, 0.85}, {0.68, 0.3}, {0.75, 0.0}}}
          .Scaled(len, 1.0);
  // "m" (closed) -> "i" -> "a" -> "ow"; a cat's short tract puts formants high.
  v.f1 = Curve{{{0.00, 380}, {0.08, 520}, {0.20, 1150}, {0.45, 1050}, {0.75, 620}}}.Scaled(len, 1.0);
  v.f2 = Curve{{{0.00, 2600}, {0.08, 3200}, {0.20, 1900}, {0.45, 1700}, {0.75, 1150}}}.Scaled(len, 1.0);
  v.f3 = Curve{{{0.00, 4300}, {0.75, 3500}}}.Scaled(len, 1.0);
  if (trill > 0) v.trill = Curve{{{0.0, trill}, {0.12, trill}, {0.2, 0.0}}}.Scaled(len, 1.0);
  Buffer b = RenderVoice(v, 0.75 * len + 0.02, kFxRate, seed);
  DcBlock(b, kFxRate);
  Fade(b, kFxRate, 0.004, 0.03);
  Normalise(b, -1.0);
  return b;
}

/// A tone with decaying partials (bells, marimba, glass): freq ratios and
/// their decay times.
Buffer Modal(double hz, const std::vector<std::array<double, 3>>& partials, double seconds, int rate) {
  // partials: {ratio, amplitude, decay seconds}
  Buffer out = Silence(seconds, rate);
  for (auto [ratio, a, decay] : partials) {
    double f = hz * ratio;
    if (f >= rate * 0.45) continue;
    for (size_t i = 0; i < out.size(); ++i) {
      double t = static_cast<double>(i) / rate;
      out[i] += a * std::exp(-t / decay) * std::sin(2 * kPi * f * t);
    }
  }
  return out;
}

Buffer Thump(double startHz, double endHz, double decay, double seconds, int rate, double click, uint64_t seed) {
  Buffer out = Silence(seconds, rate);
  Noise n(seed);
  Biquad lp = Biquad::LowPass(900, 0.7, rate);
  double phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    double f = endHz + (startHz - endHz) * std::exp(-t / 0.03);
    phase += 2 * kPi * f / rate;
    double body = std::sin(phase) * std::exp(-t / decay);
    double hit = lp.Run(n.Next()) * std::exp(-t / 0.012) * click;
    out[i] = body + hit;
  }
  return out;
}

// =============================================================================
// The game's clips
// =============================================================================

struct Clip {
  std::string name;
  Buffer samples;
  int rate;
  bool loop;
  double minSeconds, maxSeconds;  ///< what the check accepts
};

Buffer Horn() {
  // A small car's two-tone horn: a major third of buzzy reeds, low-passed.
  Buffer out = Silence(0.55, kFxRate);
  Biquad lp = Biquad::LowPass(2600, 0.9, kFxRate);
  double p1 = 0, p2 = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kFxRate;
    double wob = 1 + 0.004 * std::sin(2 * kPi * 7 * t);
    p1 += 2 * kPi * 415 * wob / kFxRate;
    p2 += 2 * kPi * 523 * wob / kFxRate;
    auto reed = [](double ph) { return std::tanh(3.0 * std::sin(ph)); };
    double env = std::min(1.0, t / 0.015) * std::min(1.0, (0.55 - t) / 0.06);
    out[i] = lp.Run(0.5 * reed(p1) + 0.5 * reed(p2)) * env;
  }
  DcBlock(out, kFxRate);
  Fade(out, kFxRate);
  Normalise(out, -1.5);
  return out;
}

Buffer EngineLoop() {
  // A little petrol engine at 110 firings a second: the loop is 1 s, so every
  // periodic part has whole cycles; the noise is folded across the seam.
  const double len = 1.0;
  const size_t loop = static_cast<size_t>(len * kFxRate);
  Buffer b = Silence(len + 0.1, kFxRate);
  Noise n(11);
  Biquad rumble = Biquad::LowPass(500, 1.0, kFxRate);
  Biquad body = Biquad::BandPass(220, 2.0, kFxRate);
  for (size_t i = 0; i < b.size(); ++i) {
    double t = static_cast<double>(i) / kFxRate;
    double fire = 0;
    for (int k = 1; k <= 12; ++k) fire += std::sin(2 * kPi * 110 * k * t + k * 0.7) / (k * 0.8 + 0.4);
    double throb = 0.8 + 0.2 * std::sin(2 * kPi * 5 * t);  // 5 whole cycles a second
    b[i] = 0.55 * rumble.Run(fire) * throb + 0.25 * body.Run(n.Next()) * throb;
  }
  Buffer out = FoldLoop(b, loop);
  RemoveMean(out);
  Normalise(out, -3.0);
  return out;
}

Buffer Heartbeat() {
  // "Lub-dub" at 66 beats a minute: two low thumps, the second softer.
  const double len = 60.0 / 66.0;
  Buffer out = Silence(len, kFxRate);
  Buffer lub = Thump(75, 48, 0.07, 0.35, kFxRate, 0.15, 3);
  Buffer dub = Thump(85, 55, 0.05, 0.30, kFxRate, 0.12, 4);
  Fade(lub, kFxRate, 0.004, 0.05);
  Fade(dub, kFxRate, 0.004, 0.05);
  Mix(out, lub, 0.005, kFxRate, 1.0, true);
  Mix(out, dub, 0.285, kFxRate, 0.65, true);
  RemoveMean(out);
  Normalise(out, -1.0);
  return out;
}

Buffer Collision(int variant) {
  Buffer out;
  switch (variant) {
    case 0:  // wooden thud
      out = Thump(180, 70, 0.06, 0.30, kFxRate, 0.6, 21);
      break;
    case 1:  // heavier knock with a second bounce
      out = Thump(140, 55, 0.08, 0.40, kFxRate, 0.5, 22);
      Mix(out, Thump(170, 75, 0.04, 0.2, kFxRate, 0.5, 23), 0.11, kFxRate, 0.45);
      break;
    case 2:  // ceramic clink
      out = Modal(1750, {{1, 1, 0.12}, {2.76, 0.6, 0.07}, {5.40, 0.35, 0.04}, {8.93, 0.2, 0.02}}, 0.45, kFxRate);
      Mix(out, Thump(400, 200, 0.01, 0.05, kFxRate, 1.0, 24), 0, kFxRate, 0.3);
      break;
    default:  // glass/metal clatter: two clinks
      out = Modal(2300, {{1, 1, 0.10}, {2.32, 0.7, 0.08}, {4.25, 0.4, 0.05}}, 0.5, kFxRate);
      Mix(out, Modal(2650, {{1, 1, 0.07}, {2.6, 0.5, 0.05}}, 0.3, kFxRate), 0.07, kFxRate, 0.6);
      break;
  }
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.001, 0.03);
  Normalise(out, -1.0);
  return out;
}

Buffer Click() {
  Buffer out = Modal(2000, {{1, 1, 0.008}, {2.9, 0.5, 0.004}}, 0.04, kFxRate);
  Noise n(31);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] += 0.3 * n.Next() * std::exp(-static_cast<double>(i) / kFxRate / 0.002);
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.0005, 0.005);
  Normalise(out, -3.0);
  return out;
}

/// A soft bell note for the interface sounds.
Buffer Bell(double hz, double seconds) {
  return Modal(hz,
               {{1, 1, seconds * 0.45}, {2.0, 0.35, seconds * 0.25}, {3.0, 0.12, seconds * 0.12}, {4.2, 0.06, 0.05}},
               seconds, kFxRate);
}

double Note(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

Buffer GainPoint() {
  // A quick upward blip: two bell notes a fifth apart.
  Buffer out = Silence(0.22, kFxRate);
  Mix(out, Bell(Note(84), 0.2), 0.0, kFxRate, 0.7);
  Mix(out, Bell(Note(91), 0.18), 0.04, kFxRate, 0.8);
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.001, 0.02);
  Normalise(out, -3.0);
  return out;
}

Buffer LevelUp() {
  // C E G C arpeggio, the last note held.
  Buffer out = Silence(1.0, kFxRate);
  const int notes[] = {72, 76, 79, 84};
  for (int i = 0; i < 4; ++i)
    Mix(out, Bell(Note(notes[i]), i == 3 ? 0.8 : 0.35), i * 0.09, kFxRate, i == 3 ? 1.0 : 0.75);
  Mix(out, Bell(Note(88), 0.6), 0.27, kFxRate, 0.3);
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.001, 0.05);
  Normalise(out, -2.0);
  return out;
}

Buffer Reward() {
  // A sparkling G major flourish with twinkles on top.
  Buffer out = Silence(1.3, kFxRate);
  const int notes[] = {67, 71, 74, 79, 83, 86};
  for (int i = 0; i < 6; ++i) Mix(out, Bell(Note(notes[i]), 0.9 - i * 0.05), i * 0.06, kFxRate, 0.6 + i * 0.05);
  Noise n(41);
  for (int i = 0; i < 7; ++i)
    Mix(out, Bell(Note(91 + static_cast<int>(n.Range(0, 5)) * 2), 0.25), 0.35 + i * 0.09, kFxRate, 0.25);
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.001, 0.08);
  Normalise(out, -2.0);
  return out;
}

Buffer CatLand() {
  // Four soft paws: a muffled thump and a brush of noise.
  Buffer out = Thump(110, 60, 0.035, 0.18, kFxRate, 0.9, 51);
  Noise n(52);
  Biquad lp = Biquad::LowPass(1500, 0.7, kFxRate);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] += 0.4 * lp.Run(n.Next()) * std::exp(-static_cast<double>(i) / kFxRate / 0.04);
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.001, 0.03);
  Normalise(out, -3.0);
  return out;
}

Buffer CatJump() {
  // A short whoosh: band-passed noise sweeping up.
  Buffer out = Silence(0.25, kFxRate);
  Noise n(61);
  Biquad bp = Biquad::BandPass(500, 2.0, kFxRate);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kFxRate;
    bp.Retune(500 + 2200 * t / 0.25, 2.0, kFxRate, true);
    double env = std::sin(kPi * std::min(1.0, t / 0.25));
    out[i] = bp.Run(n.Next()) * env * env;
  }
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.002, 0.02);
  Normalise(out, -4.0);
  return out;
}

Buffer CatStep(int variant) {
  Buffer out = Silence(0.09, kFxRate);
  Noise n(71 + variant);
  Biquad lp = Biquad::LowPass(variant ? 1100 : 1400, 0.8, kFxRate);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kFxRate;
    out[i] = lp.Run(n.Next()) * std::exp(-t / 0.018) + 0.4 * std::sin(2 * kPi * 140 * t) * std::exp(-t / 0.02);
  }
  DcBlock(out, kFxRate);
  Fade(out, kFxRate, 0.001, 0.01);
  Normalise(out, -6.0);
  return out;
}

// -----------------------------------------------------------------------------
// Music: a calm loop in F major, 88 beats a minute, 24 bars (about 65 s).
// Pad chords, a walking bass, a kalimba-like melody built from a few motifs,
// and a brushed shaker. Notes that ring past the end wrap to the start, so
// the loop has no seam.
// -----------------------------------------------------------------------------

Buffer Pluck(double hz, double seconds, int rate, double brightness) {
  // Kalimba-ish: fundamental, a soft octave and a quickly dying tine partial.
  return Modal(hz, {{1, 1, seconds * 0.35}, {2.0, 0.25 * brightness, seconds * 0.15}, {5.4, 0.12 * brightness, 0.03}},
               seconds, rate);
}

Buffer Pad(const std::vector<double>& hz, double seconds, int rate) {
  Buffer out = Silence(seconds, rate);
  for (size_t v = 0; v < hz.size(); ++v) {
    for (int detune = -1; detune <= 1; detune += 2) {
      double f = hz[v] * (1 + detune * 0.0025);
      for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double env = std::min(1.0, t / 0.6) * std::min(1.0, (seconds - t) / 0.8);
        double s = std::sin(2 * kPi * f * t) + 0.18 * std::sin(4 * kPi * f * t);
        out[i] += 0.5 * s * env / hz.size();
      }
    }
  }
  return out;
}

Buffer Music() {
  const int rate = kMusicRate;
  const double beat = 60.0 / 88.0;
  const int bars = 24;
  const double len = bars * 4 * beat;
  Buffer mix = Silence(len, rate);

  // Chords as MIDI roots plus triad (F major key): F, Dm, Bb, C, Am, Gm.
  struct Chord {
    int root;
    std::array<int, 3> triad;
  };
  const Chord F{53, {65, 69, 72}}, Dm{50, {62, 65, 69}}, Bb{46, {62, 65, 70}}, C{48, {64, 67, 72}},
      Am{45, {64, 69, 72}}, Gm{43, {62, 67, 70}};
  const Chord progression[bars] = {F,  Dm, Bb, C, F,  Dm, Bb, C,   // A
                                   Dm, Bb, F,  C, Dm, Gm, Bb, C,   // B
                                   F,  Am, Bb, C, F,  Dm, Bb, F};  // A'

  // Melody motifs: (beat offset, scale step from the chord's third, length in beats).
  struct N {
    double at;
    int step;
    double len;
  };
  const std::vector<N> motifA = {{0, 0, 1}, {1, 1, 0.5}, {1.5, 2, 0.5}, {2, 4, 1.5}, {3.5, 2, 0.5}};
  const std::vector<N> motifB = {{0, 4, 1}, {1, 2, 1}, {2, 1, 0.5}, {2.5, 0, 0.5}, {3, -1, 1}};
  const std::vector<N> motifC = {{0.5, 2, 0.5}, {1, 4, 1}, {2, 5, 1}, {3, 4, 1}};
  const std::vector<N> rest = {{0, 0, 3.5}};
  const int scale[] = {65, 67, 69, 70, 72, 74, 76, 77, 79, 81, 82, 84};  // F major from F4
  auto scaleIndexNear = [&](int midi) {
    int best = 0;
    for (int i = 0; i < 12; ++i)
      if (std::abs(scale[i] - midi) < std::abs(scale[best] - midi)) best = i;
    return best;
  };

  Noise n(2024);
  for (int bar = 0; bar < bars; ++bar) {
    const Chord& ch = progression[bar];
    const double t0 = bar * 4 * beat;
    // Pad: the triad held over the bar (its release rings into the next).
    Buffer pad = Pad({Note(ch.triad[0] - 12), Note(ch.triad[1] - 12), Note(ch.triad[2] - 12)}, 4 * beat + 0.6, rate);
    Mix(mix, pad, t0, rate, 0.22, true);
    // Bass: root on 1, fifth on 3, a passing note on 4 and.
    const int bassNotes[] = {ch.root, ch.root + 7, ch.root + 12, ch.root + 7};
    const double bassAt[] = {0, 2, 3, 3.5};
    for (int k = 0; k < (bar % 4 == 3 ? 4 : 2); ++k)
      Mix(mix, Modal(Note(bassNotes[k] - 12), {{1, 1, 0.5}, {2, 0.3, 0.25}, {3, 0.08, 0.1}}, 1.6, rate),
          t0 + bassAt[k] * beat, rate, 0.55, true);
    // Melody: the section picks the motif; every fourth bar rests on a long note.
    const int section = bar / 8, inSection = bar % 8;
    const std::vector<N>* motif = &motifA;
    if (section == 1) motif = inSection % 2 ? &motifC : &motifB;
    if (section == 2) motif = inSection % 2 ? &motifB : &motifA;
    if (inSection == 3 || inSection == 7) motif = &rest;
    const int base = scaleIndexNear(ch.triad[1] + (ch.triad[1] < 65 ? 12 : 0));
    for (const N& note : *motif) {
      int idx = std::clamp(base + note.step, 0, 11);
      double hz = Note(scale[idx]);
      double vel = 0.42 + 0.08 * n.Next();
      Mix(mix, Pluck(hz, std::max(1.2, note.len * beat * 2.5), rate, 0.8), t0 + note.at * beat, rate, vel, true);
    }
    // Shaker on the off-beats, very soft, band-limited.
    for (int k = 0; k < 4; ++k) {
      Buffer sh = Silence(0.09, rate);
      Biquad bp = Biquad::BandPass(3800, 1.2, rate);
      for (size_t i = 0; i < sh.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        sh[i] = bp.Run(n.Next()) * std::exp(-t / 0.025);
      }
      Mix(mix, sh, t0 + (k + 0.5) * beat, rate, k % 2 ? 0.12 : 0.08, true);
    }
    // A soft kick on beat 1 from the second section on.
    if (bar >= 8) Mix(mix, Thump(90, 45, 0.09, 0.35, rate, 0.05, static_cast<uint64_t>(bar)), t0, rate, 0.35, true);
  }
  RemoveMean(mix);
  Normalise(mix, -3.0);
  return mix;
}

std::vector<Clip> AllClips() {
  std::vector<Clip> c;
  c.push_back({"Cat_Meow_1", Meow(1.00, 1.00, 0.0, 101), kFxRate, false, 0.6, 0.9});
  c.push_back({"Cat_Meow_2", Meow(1.22, 0.72, 0.0, 102), kFxRate, false, 0.45, 0.7});
  c.push_back({"Cat_Meow_3", Meow(0.88, 1.25, 0.45, 103), kFxRate, false, 0.8, 1.1});
  c.push_back({"Vehicle_Horn", Horn(), kFxRate, false, 0.4, 0.7});
  c.push_back({"Vehicle_Engine", EngineLoop(), kFxRate, true, 0.9, 1.1});
  for (int i = 0; i < 4; ++i)
    c.push_back({"Object_Collision_" + std::to_string(i + 1), Collision(i), kFxRate, false, 0.2, 0.6});
  c.push_back({"UI_Click", Click(), kFxRate, false, 0.02, 0.1});
  c.push_back({"UI_Gain_Point", GainPoint(), kFxRate, false, 0.1, 0.3});
  c.push_back({"UI_Level_Up", LevelUp(), kFxRate, false, 0.7, 1.2});
  c.push_back({"UI_Reward", Reward(), kFxRate, false, 1.0, 1.5});
  c.push_back({"Heartbeat", Heartbeat(), kFxRate, true, 0.8, 1.0});
  c.push_back({"Cat_Land", CatLand(), kFxRate, false, 0.1, 0.3});
  c.push_back({"Cat_Jump", CatJump(), kFxRate, false, 0.15, 0.35});
  c.push_back({"Cat_Step_1", CatStep(0), kFxRate, false, 0.05, 0.15});
  c.push_back({"Cat_Step_2", CatStep(1), kFxRate, false, 0.05, 0.15});
  c.push_back({"Music_Loop", Music(), kMusicRate, true, 60.0, 80.0});
  return c;
}

// =============================================================================
// Ogg Vorbis files
// =============================================================================

// Variable bit rate quality (-0.1..1). 0.3 keeps the effects' transients and
// the music's kalimba clean at a tenth of the PCM size.
constexpr float kVorbisQuality = 0.3f;

/// Encodes a mono clip. The stream's serial number comes from the clip's name
/// (not the clock) so the same clip gives the same bytes on every run.
bool WriteOgg(const std::filesystem::path& path, const Buffer& b, int rate, uint32_t serial) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, rate, kVorbisQuality) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "zembrolt-sfxgen");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, static_cast<int>(serial & 0x7fffffff));

  ogg_page og;
  auto writePage = [&] {
    f.write(reinterpret_cast<const char*>(og.header), og.header_len);
    f.write(reinterpret_cast<const char*>(og.body), og.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &og) != 0) writePage();  // audio starts on a fresh page

  constexpr size_t kChunk = 1024;
  size_t pos = 0;
  bool eos = false;
  while (!eos) {
    const size_t n = std::min(kChunk, b.size() - pos);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);  // end of stream
    } else {
      float** in = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) in[0][i] = static_cast<float>(std::clamp(b[pos + i], -1.0, 1.0));
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      pos += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          writePage();
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return static_cast<bool>(f);
}

/// Decodes a file back the way the game does (16-bit samples); mono only.
bool ReadOgg(const std::filesystem::path& path, Buffer& out, int& rate) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d{std::istreambuf_iterator<char>(f), {}};
  if (d.empty()) return false;
  int channels = 0;
  short* pcm = nullptr;
  const int frames = stb_vorbis_decode_memory(d.data(), static_cast<int>(d.size()), &channels, &rate, &pcm);
  if (frames <= 0 || channels != 1) {
    std::free(pcm);
    return false;
  }
  out.resize(static_cast<size_t>(frames));
  for (size_t i = 0; i < out.size(); ++i) out[i] = pcm[i] / 32768.0;
  std::free(pcm);
  return true;
}

uint32_t NameSerial(const std::string& name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char ch : name) h = (h ^ ch) * 16777619u;
  return h;
}

// =============================================================================
// Checks
// =============================================================================

struct Report {
  double seconds, peakDb, rmsDb, dc, seam, maxStep;
  bool ok;
  std::string why;
};

constexpr double kRestLevel = 0.025;

Report Measure(const Buffer& b, int rate, bool loop, double minSec, double maxSec) {
  Report r{};
  r.seconds = static_cast<double>(b.size()) / rate;
  double peak = 0, sum = 0, sq = 0;
  for (double x : b) {
    peak = std::max(peak, std::fabs(x));
    sum += x;
    sq += x * x;
  }
  r.peakDb = 20 * std::log10(std::max(peak, 1e-9));
  r.rmsDb = 10 * std::log10(std::max(sq / std::max<size_t>(1, b.size()), 1e-18));
  r.dc = sum / std::max<size_t>(1, b.size());
  for (size_t i = 1; i < b.size(); ++i) r.maxStep = std::max(r.maxStep, std::fabs(b[i] - b[i - 1]));
  r.seam = b.empty() ? 0 : std::fabs(b.front() - b.back());
  r.ok = true;
  auto fail = [&](std::string w) {
    r.ok = false;
    r.why += (r.why.empty() ? "" : "; ") + w;
  };
  if (peak >= 0.944) fail("peak above -0.5 dBFS (clipping risk)");
  if (std::fabs(r.dc) > 0.002) fail("DC offset");
  if (r.seconds < minSec || r.seconds > maxSec) fail("length out of range");
  if (r.rmsDb < -40) fail("too quiet");
  if (r.rmsDb > -6) fail("too loud");
  if (loop) {
    if (r.seam > r.maxStep * 1.01 + 1e-6) fail("loop seam jumps");
  } else {
    // One-shots start and end at rest. The bound leaves room for the codec's
    // pre-echo ahead of a sharp attack (up to ~0.019 on the thuds, -34 dBFS:
    // no audible click); the synthesised edges are exactly zero.
    if (std::fabs(b.front()) > kRestLevel || std::fabs(b.back()) > kRestLevel) fail("does not start and end at zero");
  }
  return r;
}

int Check(const std::filesystem::path& dir, const std::vector<Clip>& clips) {
  int bad = 0;
  std::printf("%-20s %7s %8s %8s %9s %8s  %s\n", "clip", "sec", "peak dB", "rms dB", "dc", "seam", "");
  for (const Clip& c : clips) {
    Buffer b;
    int rate = 0;
    if (!ReadOgg(dir / (c.name + ".ogg"), b, rate)) {
      std::printf("%-20s missing or unreadable\n", c.name.c_str());
      ++bad;
      continue;
    }
    Report r = Measure(b, rate, c.loop, c.minSeconds, c.maxSeconds);
    if (rate != c.rate) r.ok = false, r.why += " wrong rate";
    std::printf("%-20s %7.3f %8.2f %8.2f %9.5f %8.5f  %s%s\n", c.name.c_str(), r.seconds, r.peakDb, r.rmsDb, r.dc,
                c.loop ? r.seam : 0.0, r.ok ? "ok" : "BAD: ", r.why.c_str());
    bad += !r.ok;
  }
  return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--check") return Check(argv[2], AllClips());
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s OUTDIR | --check DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const std::vector<Clip> clips = AllClips();
  for (const Clip& c : clips) {
    const std::filesystem::path file = out / (c.name + ".ogg");
    if (!WriteOgg(file, c.samples, c.rate, NameSerial(c.name))) {
      std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
      return 1;
    }
  }
  return Check(out, clips);
}
