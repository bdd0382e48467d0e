#pragma once
// Vectors, quaternions and the small helpers gameplay code leans on.
//
// Conventions: +y is up, an object's forward is its local +z and its right
// its local +x (a left-handed world: the renderer maps it to GL's clip space).
// Angles are in degrees at every public boundary. q1 * q2 applies q2 first,
// then q1. Euler angles (x, y, z) turn z about forward, then x about right,
// then y about up, all about the parent's fixed axes.

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zb {

constexpr float kDeg2Rad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRad2Deg = 180.0f / std::numbers::pi_v<float>;

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vector2&) const = default;
  float Magnitude() const { return std::sqrt(x * x + y * y); }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Down() { return {0, -1, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr Vector3 Back() { return {0, 0, -1}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }
  static constexpr Vector3 Left() { return {-1, 0, 0}; }

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vector3& operator+=(const Vector3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vector3& operator-=(const Vector3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr Vector3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  constexpr bool operator==(const Vector3&) const = default;
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  Vector3 Normalized() const {
    float m = Magnitude();
    return m > 1e-5f ? *this / m : Zero();
  }

  static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
  /// Clamped to t in [0, 1].
  static Vector3 Lerp(const Vector3& a, const Vector3& b, float t);
  static constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
  /// Angle between two directions in degrees, 0..180.
  static float Angle(const Vector3& a, const Vector3& b);
  static Vector3 ClampMagnitude(const Vector3& v, float maxLength);
  static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& normal);
};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
  /// Rotation by `degrees` about `axis` (any length but zero).
  static Quaternion AngleAxis(float degrees, const Vector3& axis);
  /// z about forward, then x about right, then y about up (fixed axes).
  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
  static Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }
  /// Rotation whose forward is `forward` and whose up is as close to `up` as possible.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::Up());
  static Quaternion FromToRotation(const Vector3& from, const Vector3& to);

  /// Euler angles of this rotation, each in [0, 360).
  Vector3 EulerAngles() const;
  Quaternion Normalized() const;
  Quaternion Inverse() const { return Quaternion{-x, -y, -z, w}.Scaled(1.0f / std::max(1e-12f, Dot(*this, *this))); }
  constexpr Quaternion Scaled(float s) const { return {x * s, y * s, z * s, w * s}; }

  constexpr Quaternion operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  /// Rotates a vector.
  Vector3 operator*(const Vector3& v) const;
  constexpr bool operator==(const Quaternion&) const = default;

  static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  /// Angle between two rotations in degrees: d = min(|a.b|, 1); 0 when d > 0.999999.
  static float Angle(const Quaternion& a, const Quaternion& b);
  /// Spherical interpolation with t not clamped (t > 1 overshoots).
  static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
  /// Normalised linear interpolation along the shorter arc (b is negated when
  /// a.b < 0), t clamped to [0, 1].
  static Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float t);
  /// Rotates from `from` towards `to` by at most `maxDegrees`.
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees);
};

/// Column-major 4x4 matrix, for the renderer and world transforms.
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 Identity() { return {}; }
  static Matrix4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
  Matrix4 operator*(const Matrix4& o) const;
  Vector3 MultiplyPoint(const Vector3& p) const;
  Vector3 MultiplyVector(const Vector3& v) const;
  Matrix4 Inverse() const;
  float& At(int row, int col) { return m[col * 4 + row]; }
  float At(int row, int col) const { return m[col * 4 + row]; }
};

namespace math {

inline float Saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float Clamp(float x, float lo, float hi) { return std::clamp(x, lo, hi); }
/// a + (b - a) * saturate(t).
inline float Lerp(float a, float b, float t) { return a + (b - a) * Saturate(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float InverseLerp(float a, float b, float v) { return a != b ? Saturate((v - a) / (b - a)) : 0.0f; }

/// From c towards t by at most m: t when c == t or m >= 0 and |t - c| <= m,
/// else c + (t - c) / |t - c| * m (a negative m moves away).
inline float StepTowards(float c, float t, float m) {
  float d = std::fabs(t - c);
  if (c == t || (m >= 0 && d <= m)) return t;
  return c + (t - c) / d * m;
}
Vector3 StepTowards(const Vector3& c, const Vector3& t, float m);
/// From f towards g by at most m degrees (unclamped slerp at min(1, m / angle)).
Quaternion TurnTowards(const Quaternion& f, const Quaternion& g, float m);
/// Shortest signed difference between two angles in degrees, -180..180.
float DeltaAngle(float a, float b);
/// Repeats t into [0, length).
float Repeat(float t, float length);
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt);
bool Approximately(float a, float b);

}  // namespace math

/// Whether every component is a finite number (values from peers and files).
inline bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
/// A usable rotation from outside input: finite and not (near) zero; `out`
/// gets it normalised.
inline bool SaneRotation(const Quaternion& q, Quaternion& out) {
  if (!Finite(q) || Quaternion::Dot(q, q) < 1e-6f) return false;
  out = q.Normalized();
  return true;
}

}  // namespace zb

namespace zb {

/// Linear RGBA colour, components 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  /// From 0xRRGGBB (alpha 1).
  static constexpr Color Hex(unsigned rgb, float a = 1.0f) {
    return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
  }
  static Color Lerp(const Color& x, const Color& y, float t) {
    t = math::Saturate(t);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  constexpr bool operator==(const Color&) const = default;
};

}  // namespace zb
