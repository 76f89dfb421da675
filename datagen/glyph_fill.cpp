// Integer outline filling: the edges split at pixel rows and columns, each piece adding its
// signed area and cover to the cells it lies in; a pixel's coverage is the running sum of its
// row's cells up to it.
#include "datagen/glyph_fill.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace datagen {

namespace {

constexpr int64_t One = OutlineFill::One;
constexpr int64_t Full = 2 * One * One;  // the accumulated value of a fully covered pixel

// a / b rounded to nearest, halves away from zero; b > 0.
int64_t DivRound(int64_t a, int64_t b) {
  return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// a / b rounded to nearest for either sign of b.
int64_t DivRoundS(int64_t a, int64_t b) { return b > 0 ? DivRound(a, b) : DivRound(-a, -b); }

// Pieces enough that each is within 1/16 pixel of the curve: the second difference shrinks by 4
// with each halving.
int64_t Pieces(int64_t dev) {
  int64_t n = 1;
  while (dev > One / 16 && n < 256) dev /= 4, n *= 2;
  return n;
}

}  // namespace

OutlineFill::OutlineFill(int left, int top, int w, int h)
    : w_(w),
      h_(h),
      offX_(int64_t(left) * 64),
      offY_(int64_t(top) * 64),
      acc_(size_t(w + 2) * size_t(h)) {}

void OutlineFill::MoveTo(int64_t x, int64_t y) {
  Close();
  px_ = startX_ = X(x), py_ = startY_ = Y(y);
}

void OutlineFill::LineTo(int64_t x, int64_t y) { To(X(x), Y(y)); }

void OutlineFill::ConicTo(int64_t cx26, int64_t cy26, int64_t x26, int64_t y26) {
  const int64_t x0 = px_, y0 = py_, cx = X(cx26), cy = Y(cy26), x = X(x26), y = Y(y26);
  const int64_t n = Pieces(std::max(std::abs(x0 - 2 * cx + x), std::abs(y0 - 2 * cy + y)));
  // Each point the Bernstein sum, exact in integers, rounded once.
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t a = (n - i) * (n - i), b = 2 * i * (n - i), c = i * i;
    To(DivRound(a * x0 + b * cx + c * x, n * n), DivRound(a * y0 + b * cy + c * y, n * n));
  }
}

void OutlineFill::CubicTo(int64_t c1x26, int64_t c1y26, int64_t c2x26, int64_t c2y26, int64_t x26,
                          int64_t y26) {
  const int64_t x0 = px_, y0 = py_, c1x = X(c1x26), c1y = Y(c1y26), c2x = X(c2x26), c2y = Y(c2y26),
                x = X(x26), y = Y(y26);
  const int64_t dev = std::max({std::abs(x0 - 2 * c1x + c2x), std::abs(y0 - 2 * c1y + c2y),
                                std::abs(c1x - 2 * c2x + x), std::abs(c1y - 2 * c2y + y)});
  const int64_t n = Pieces(dev * 3 / 4 + 1);
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t s = n - i, a = s * s * s, b = 3 * s * s * i, c = 3 * s * i * i, d = i * i * i;
    To(DivRound(a * x0 + b * c1x + c * c2x + d * x, n * n * n),
       DivRound(a * y0 + b * c1y + c * c2y + d * y, n * n * n));
  }
}

void OutlineFill::To(int64_t x, int64_t y) {
  Line(px_, py_, x, y);
  px_ = x, py_ = y;
}

void OutlineFill::Close() { To(startX_, startY_); }

// One edge piece inside pixel row `row` and within one column: from (xa, ya) to (xb, yb).
void OutlineFill::Piece(int64_t row, int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  xa = std::clamp<int64_t>(xa, 0, w_ * One), xb = std::clamp<int64_t>(xb, 0, w_ * One);
  const int64_t col = FloorDiv(std::min(xa, xb), One);
  const int64_t fa = xa - col * One, fb = xb - col * One, d = yb - ya;
  int64_t* r = &acc_[size_t(row) * size_t(w_ + 2)];
  r[col] += d * (2 * One - fa - fb);
  r[col + 1] += d * (fa + fb);
}

void OutlineFill::Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (y0 == y1) return;
  const int64_t lo = std::min(y0, y1), hi = std::max(y0, y1);
  auto xAt = [&](int64_t y) {
    return y == y1 ? x1 : y == y0 ? x0 : x0 + DivRoundS((y - y0) * (x1 - x0), y1 - y0);
  };
  for (int64_t row = std::max<int64_t>(0, FloorDiv(lo, One)); row < h_ && row * One < hi; ++row) {
    // The part of the edge in this row, in the edge's own direction.
    int64_t ya = std::clamp(row * One, lo, hi), yb = std::clamp((row + 1) * One, lo, hi);
    if (y1 < y0) std::swap(ya, yb);
    const int64_t xs = xAt(ya), ys = ya, xe = xAt(yb);
    int64_t xa = xs;
    // Split where it crosses the columns' boundaries.
    if (xe > xs) {
      for (int64_t k = FloorDiv(xs, One) + 1; k * One < xe; ++k) {
        const int64_t yc = ys + DivRoundS((k * One - xs) * (yb - ys), xe - xs);
        Piece(row, xa, ya, k * One, yc);
        xa = k * One, ya = yc;
      }
    } else if (xe < xs) {
      for (int64_t k = -FloorDiv(-xs, One) - 1; k * One > xe; --k) {
        const int64_t yc = ys + DivRoundS((k * One - xs) * (yb - ys), xe - xs);
        Piece(row, xa, ya, k * One, yc);
        xa = k * One, ya = yc;
      }
    }
    Piece(row, xa, ya, xe, yb);
  }
}

std::vector<uint8_t> OutlineFill::Coverage() {
  Close();
  std::vector<uint8_t> out(size_t(w_) * size_t(h_));
  for (int y = 0; y < h_; ++y) {
    int64_t sum = 0;
    const int64_t* r = &acc_[size_t(y) * size_t(w_ + 2)];
    for (int x = 0; x < w_; ++x) {
      sum += r[x];
      const int64_t cov = std::min(std::abs(sum), Full);
      out[size_t(y) * size_t(w_) + size_t(x)] = uint8_t(DivRound(cov * 255, Full));
    }
  }
  return out;
}

}  // namespace datagen
