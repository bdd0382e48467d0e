/*
 * Vector, quaternion and matrix arithmetic, with angles passed and returned in degrees. Rotating a
 * vector and filling a matrix assume a unit quaternion, so the blends and LookRotation renormalize
 * their results. Euler and EulerAngles share one axis order and must change together. Very short
 * vectors and nearly parallel directions take separate branches, because the general formulas
 * would divide by almost zero.
 */
#include "engine/core/Math.h"

namespace zb {

Vector3 Vector3::Lerp(const Vector3& a, const Vector3& b, float t) { return LerpUnclamped(a, b, math::Saturate(t)); }

float Vector3::Angle(const Vector3& a, const Vector3& b) {
  float denom = std::sqrt(a.SqrMagnitude() * b.SqrMagnitude());
  if (denom < 1e-15f) return 0.0f;
  // Rounding can push the cosine just past 1, where acos returns NaN, hence the clamp.
  return std::acos(std::clamp(Dot(a, b) / denom, -1.0f, 1.0f)) * kRad2Deg;
}

// Comparing squares avoids a square root when nothing is cut. For (3, 4, 0) and a limit of 2, 25 >
// 4, so the result is (1.2, 1.6, 0).
Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) {
  float sq = v.SqrMagnitude();
  if (sq > maxLength * maxLength) return v.Normalized() * maxLength;
  return v;
}

// Dividing by the squared length lets the normal have any length: v = (1, 2, 3) with normal (0, 2,
// 0) gives 4 / 4 = 1 and so (1, 0, 3). A near-zero normal leaves v unchanged.
Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& normal) {
  float sq = normal.SqrMagnitude();
  if (sq < 1e-12f) return v;
  return v - normal * (Dot(v, normal) / sq);
}

Quaternion Quaternion::AngleAxis(float degrees, const Vector3& axis) {
  Vector3 n = axis.Normalized();
  float half = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // Fixed-axis z, then x, then y: q = qy * qx * qz.
  return AngleAxis(yDeg, Vector3::Up()) * AngleAxis(xDeg, Vector3::Right()) * AngleAxis(zDeg, Vector3::Forward());
}

// Holds only for a unit quaternion; any other length would distort the result.
Vector3 Quaternion::operator*(const Vector3& v) const {
  // v' = v + 2w(u x v) + 2u x (u x v)
  Vector3 u{x, y, z};
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::Normalized() const {
  float n = std::sqrt(Dot(*this, *this));
  if (n < 1e-12f) return Identity();
  return Scaled(1.0f / n);
}

// Each angle is wrapped into 0 to 360, so an x of -30 comes back as 330. The angles may differ
// from those given to Euler while describing the same rotation.
Vector3 Quaternion::EulerAngles() const {
  // Inverse of q = qy * qx * qz. With R = Ry Rx Rz: R[1][2] = -sin(x).
  Quaternion q = Normalized();
  float sinX = 2.0f * (q.w * q.x - q.y * q.z);
  float ex, ey, ez;
  // Within about 0.26 degrees of straight up or down, y and z turn about the same axis and cannot
  // be told apart, so x snaps to 90 or -90 and z becomes 0.
  if (std::fabs(sinX) >= 0.99999f) {
    ex = std::copysign(90.0f, sinX);
    // Gimbal lock: put everything into y.
    ey = std::atan2(2.0f * (q.w * q.y - q.x * q.z), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) * kRad2Deg;
    ez = 0.0f;
  } else {
    ex = std::asin(sinX) * kRad2Deg;
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * kRad2Deg;
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) * kRad2Deg;
  }
  auto wrap = [](float a) { return math::Repeat(a, 360.0f); };
  return {wrap(ex), wrap(ey), wrap(ez)};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
  Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() < 1e-12f) return Identity();
  Vector3 r = Vector3::Cross(up, f);
  if (r.SqrMagnitude() < 1e-12f) {
    // forward parallel to up: pick any right.
    r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::Up() : Vector3::Right(), f);
  }
  r = r.Normalized();
  // The up vector is recomputed because the given one need not be perpendicular to forward.
  Vector3 u = Vector3::Cross(f, r);
  // Columns r, u, f form the rotation matrix.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch takes the root of a component known to be large, which keeps the divisor s away
  // from zero. Facing (0, 0, -1) with up (0, 1, 0) gives the diagonal -1, 1, -1 and a trace of -1,
  // so the m11 branch runs: s = 4 and q = (0, 1, 0, 0).
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = from.Normalized(), b = to.Normalized();
  float d = Vector3::Dot(a, b);
  if (d > 0.999999f) return Identity();
  // For opposite directions the cross product and 1 + d both vanish, so a half turn about some
  // perpendicular axis is used. The second axis serves when `a` lies along Right.
  if (d < -0.999999f) {
    Vector3 axis = Vector3::Cross(Vector3::Right(), a);
    if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // The cross product has length sin and w is 1 + cos, which normalizes to the half-angle form. At
  // 90 degrees both are 1, giving 0.707 each.
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

// q and -q are the same rotation, hence the absolute value. Differences under about 0.16 degrees
// count as 0, which the callers use to avoid dividing by the angle.
float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  return d > 0.999999f ? 0.0f : 2.0f * std::acos(d) * kRad2Deg;
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& b0, float t) {
  Quaternion b = b0;
  float cosTheta = Dot(a, b);
  // Negating one end keeps the rotation but takes the shorter way round.
  if (cosTheta < 0) {
    b = b.Scaled(-1.0f);
    cosTheta = -cosTheta;
  }
  // sin(theta) is too small to divide by here, and over so short an arc a straight blend is nearly
  // the same.
  if (cosTheta > 0.9995f) {
    Quaternion r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    return r.Normalized();
  }
  float theta = std::acos(std::min(cosTheta, 1.0f));
  float s = std::sin(theta);
  float wa = std::sin((1.0f - t) * theta) / s;
  float wb = std::sin(t * theta) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpUnclamped(a, b, math::Saturate(t));
}

// Follows the same arc as Slerp without trigonometry, but its turning speed varies with t.
Quaternion Quaternion::Nlerp(const Quaternion& a, const Quaternion& b0, float t) {
  t = math::Saturate(t);
  Quaternion b = Dot(a, b0) < 0 ? b0.Scaled(-1.0f) : b0;
  Quaternion r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  return r.Normalized();
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle == 0.0f) return to;
  // With 90 degrees to go and a limit of 30, t is 1/3. A negative limit gives a negative t and
  // turns away from the target.
  return SlerpUnclamped(from, to, std::min(1.0f, maxDegrees / angle));
}

// Columns 0 to 2 are the rotated axes times their scale and column 3 is the translation, so a
// point is scaled, rotated, then moved. q must be unit length.
Matrix4 Matrix4::TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
  Matrix4 r;
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r.At(0, 0) = (1 - 2 * (yy + zz)) * s.x;
  r.At(1, 0) = (2 * (xy + wz)) * s.x;
  r.At(2, 0) = (2 * (xz - wy)) * s.x;
  r.At(3, 0) = 0;
  r.At(0, 1) = (2 * (xy - wz)) * s.y;
  r.At(1, 1) = (1 - 2 * (xx + zz)) * s.y;
  r.At(2, 1) = (2 * (yz + wx)) * s.y;
  r.At(3, 1) = 0;
  r.At(0, 2) = (2 * (xz + wy)) * s.z;
  r.At(1, 2) = (2 * (yz - wx)) * s.z;
  r.At(2, 2) = (1 - 2 * (xx + yy)) * s.z;
  r.At(3, 2) = 0;
  r.At(0, 3) = t.x;
  r.At(1, 3) = t.y;
  r.At(2, 3) = t.z;
  r.At(3, 3) = 1;
  return r;
}

// The product applies `o` first, then this matrix.
Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += At(row, k) * o.At(k, c);
      r.At(row, c) = s;
    }
  return r;
}

Vector3 Matrix4::MultiplyPoint(const Vector3& p) const {
  float x = At(0, 0) * p.x + At(0, 1) * p.y + At(0, 2) * p.z + At(0, 3);
  float y = At(1, 0) * p.x + At(1, 1) * p.y + At(1, 2) * p.z + At(1, 3);
  float z = At(2, 0) * p.x + At(2, 1) * p.y + At(2, 2) * p.z + At(2, 3);
  float w = At(3, 0) * p.x + At(3, 1) * p.y + At(3, 2) * p.z + At(3, 3);
  // An affine matrix leaves w at 1 and skips the division; w = 0 is returned undivided.
  if (w != 0.0f && w != 1.0f) return {x / w, y / w, z / w};
  return {x, y, z};
}

// Leaves out column 3, so directions are not moved by the translation.
Vector3 Matrix4::MultiplyVector(const Vector3& v) const {
  return {At(0, 0) * v.x + At(0, 1) * v.y + At(0, 2) * v.z, At(1, 0) * v.x + At(1, 1) * v.y + At(1, 2) * v.z,
          At(2, 0) * v.x + At(2, 1) * v.y + At(2, 2) * v.z};
}

// Divides the matrix of cofactors by the determinant, which reuses four of them. With a
// determinant under 1e-20 a default-constructed matrix is returned; a uniform scale of 1e-7
// already falls there.
Matrix4 Matrix4::Inverse() const {
  const float* a = m;
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Matrix4 r;
  if (std::fabs(det) < 1e-20f) return r;
  float invDet = 1.0f / det;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
  return r;
}

namespace math {

Vector3 StepTowards(const Vector3& c, const Vector3& t, float m) {
  Vector3 delta = t - c;
  float d = delta.Magnitude();
  // The equality test also covers a negative m, which moves away from t and would otherwise divide
  // by a zero distance. From 0 towards 10 on one axis, m = 3 gives 3, m = -3 gives -3 and m = 12
  // gives 10.
  if (c == t || (m >= 0 && d <= m)) return t;
  return c + delta / d * m;
}

Quaternion TurnTowards(const Quaternion& f, const Quaternion& g, float m) {
  float angle = Quaternion::Angle(f, g);
  if (angle == 0.0f) return g;
  return Quaternion::SlerpUnclamped(f, g, std::min(1.0f, m / angle));
}

// floor, unlike truncation, brings negative input into range: -30 with length 360 gives -30 + 360
// = 330. The clamp catches rounding at the ends; length must be positive.
float Repeat(float t, float length) { return std::clamp(t - std::floor(t / length) * length, 0.0f, length); }

// The shortest signed turn from a to b: 350 to 10 gives 20, and 10 to 350 gives 340 - 360 = -20. A
// half turn is returned as +180.
float DeltaAngle(float a, float b) {
  float d = Repeat(b - a, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

// A critically damped spring; the caller must keep `velocity` between calls. The polynomial stands
// in for exp(x), so a large dt still settles. From 0 to 10 at rest with smoothTime 1 and dt 0.5: x
// = 1, e = 0.368, the result is about 2.63 and velocity about 7.37.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * dt;
  float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  return target + (change + temp) * e;
}

// The tolerance is 8e-6 up to a magnitude of 8 and one millionth of the larger value beyond, so
// 0.001 at 1000.
bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8.0f);
}

}  // namespace math
}  // namespace zb
