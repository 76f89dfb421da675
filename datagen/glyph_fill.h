// Outlines (glyphs) filled with integer arithmetic only, so that their coverage is the same bytes
// on every processor: the curves are flattened and the edges accumulated as signed areas per
// pixel, as an anti-aliasing rasteriser does, with no floating point anywhere.
#pragma once
#include <cstdint>
#include <vector>

namespace datagen {

class OutlineFill {
 public:
  static constexpr int64_t One = 1024;  // subpixel units per pixel

  // A box of w x h pixels whose top left corner is at (left, top) whole pixels of the outline's
  // space (26.6 fixed point, y up, as FreeType gives outlines).
  OutlineFill(int left, int top, int w, int h);

  // The outline's contours, in 26.6 units; a contour is closed when the next one starts or the
  // coverage is read. Everything must lie inside the box.
  void MoveTo(int64_t x, int64_t y);
  void LineTo(int64_t x, int64_t y);
  void ConicTo(int64_t cx, int64_t cy, int64_t x, int64_t y);
  void CubicTo(int64_t c1x, int64_t c1y, int64_t c2x, int64_t c2y, int64_t x, int64_t y);

  // Coverage 0..255 of each pixel, rows from the top, by the nonzero rule (the winding's area,
  // at most full).
  std::vector<uint8_t> Coverage();

 private:
  int64_t X(int64_t x) const { return (x - offX_) * (One / 64); }
  int64_t Y(int64_t y) const { return (offY_ - y) * (One / 64); }
  void To(int64_t x, int64_t y);  // a straight edge from the pen, in subpixel units, y down
  void Close();
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  void Piece(int64_t row, int64_t xa, int64_t ya, int64_t xb, int64_t yb);

  int w_, h_;
  int64_t offX_, offY_;              // the box's top left in 26.6 units
  int64_t px_ = 0, py_ = 0;          // the pen, subpixel units in the box, y down
  int64_t startX_ = 0, startY_ = 0;  // where the contour began
  std::vector<int64_t> acc_;         // signed area cells, w + 2 a row
};

}  // namespace datagen
