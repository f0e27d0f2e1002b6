/*
 * Test helper that decides whether two draw-command lists are equal. It compares width, height and
 * background with ==, asserts equal command counts, then walks the commands pairwise in order.
 * CommandKind names each variant alternative, so a kind mismatch stops the walk at that index. For
 * matching kinds each field is compared, floats by their bit patterns and point and size vectors
 * element by element.
 */
#pragma once

// Two draw-command lists compared field by field, floats bit for bit: what the tests use to show
// that two ways of making a chart's commands give the same list.

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "render/draw_commands.h"

namespace quorvane::testing {

struct CommandKind {
  const char* operator()(const BoxCommand&) const { return "box"; }
  const char* operator()(const PolylineCommand&) const { return "polyline"; }
  const char* operator()(const TextCommand&) const { return "text"; }
  const char* operator()(const MarkersCommand&) const { return "markers"; }
  const char* operator()(const PushClipRectCommand&) const { return "push_clip_rect"; }
  const char* operator()(const PopClipRectCommand&) const { return "pop_clip_rect"; }
};

inline void expectSameList(const DrawCommandList& got, const DrawCommandList& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.background, want.background);
  // Stopping here on a count mismatch keeps the loop below from indexing past the shorter list.
  ASSERT_EQ(got.commands.size(), want.commands.size());
  // Comparing bytes instead of values makes -0.0f differ from 0.0f and lets NaNs with identical
  // bits count as equal, so lists must match exactly, not just numerically.
  const auto same = [](float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  const auto sameRect = [&](const RectF& a, const RectF& b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.width, b.width) && same(a.height, b.height);
  };
  const auto samePoints = [&](const std::vector<PointF>& a, const std::vector<PointF>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i].x, b[i].x) || !same(a[i].y, b[i].y)) return false;
    }
    return true;
  };
  for (std::size_t k = 0; k < got.commands.size(); ++k) {
    const DrawCommand& a = got.commands[k];
    const DrawCommand& b = want.commands[k];
    // Wrapping one side in std::string makes the check compare texts, not two char pointers. The
    // ASSERT ends the function at the first kind mismatch, so the std::get calls below never see
    // the wrong alternative.
    ASSERT_EQ(std::visit(CommandKind{}, a), std::string(std::visit(CommandKind{}, b)))
        << "command " << k;
    bool equal = false;
    if (const auto* x = std::get_if<BoxCommand>(&a)) {
      const auto& y = std::get<BoxCommand>(b);
      equal = sameRect(x->rect, y.rect) && x->fill == y.fill && x->stroke == y.stroke &&
              same(x->strokeWidth, y.strokeWidth);
    } else if (const auto* x = std::get_if<PolylineCommand>(&a)) {
      const auto& y = std::get<PolylineCommand>(b);
      equal = samePoints(x->points, y.points) && x->color == y.color && same(x->width, y.width) &&
              x->cap == y.cap && x->join == y.join;
    } else if (const auto* x = std::get_if<TextCommand>(&a)) {
      const auto& y = std::get<TextCommand>(b);
      equal = sameRect(x->box, y.box) && x->text == y.text && x->color == y.color &&
              x->fontFamily == y.fontFamily && same(x->fontSize, y.fontSize) &&
              x->fontWeight == y.fontWeight && x->fontStyle == y.fontStyle &&
              x->hAlign == y.hAlign && x->vAlign == y.vAlign && x->orientation == y.orientation &&
              x->wrapMode == y.wrapMode && x->clipToBox == y.clipToBox;
    } else if (const auto* x = std::get_if<MarkersCommand>(&a)) {
      const auto& y = std::get<MarkersCommand>(b);
      bool sizes = x->sizes.size() == y.sizes.size();
      // The count check runs first and also guards the loop, so it never reads past the shorter
      // sizes vector.
      for (std::size_t i = 0; sizes && i < x->sizes.size(); ++i) sizes = same(x->sizes[i], y.sizes[i]);
      equal = x->shape == y.shape && samePoints(x->positions, y.positions) &&
              x->fills == y.fills && x->stroke == y.stroke && sizes &&
              same(x->strokeWidth, y.strokeWidth);
    } else if (const auto* x = std::get_if<PushClipRectCommand>(&a)) {
      equal = sameRect(x->rect, std::get<PushClipRectCommand>(b).rect);
    } else {
      // The only alternative left here is compared by kind alone; none of its fields are checked.
      equal = true;
    }
    // The index and kind in the message locate the first differing command even when several fail.
    EXPECT_TRUE(equal) << "command " << k << " (" << std::visit(CommandKind{}, a) << ")";
  }
}

}  // namespace quorvane::testing
