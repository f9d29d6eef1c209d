/*
 * Works out how much of an output the window covers and words the refusal when that falls short.
 * The verdict and the text both clip the window to the output first, so parts hanging off the
 * screen count for nothing. The text takes its percentage from the verdict, so the two agree.
 */
#include "lockdown/screen_cover.h"

#include <algorithm>

namespace kestrova::lockdown {

namespace {

using webview::ScreenRect;

std::int64_t area(const ScreenRect& r) {
  if (r.width <= 0 || r.height <= 0) return 0;
  return static_cast<std::int64_t>(r.width) * r.height;
}

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
  // In 64 bits: a rectangle a client made may reach past the int range.
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  // Rectangles that only share an edge give an empty result. Past this check the size is positive
  // and no larger than either input's, so it fits an int.
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

std::string size_text(const ScreenRect& r) { return std::to_string(r.width) + "x" + std::to_string(r.height); }

}  // namespace

ScreenCover judge_screen_cover(const webview::WindowPlacement& placement) {
  ScreenCover cover;
  const std::int64_t output = area(placement.output);
  if (output == 0) return cover;  // no monitor: nothing is covered
  const ScreenRect shown = intersection(placement.window, placement.output);
  const std::int64_t covered = area(shown);
  cover.covers_output = covered == output;
  // 1280x820 on 1600x1000 is 1049600 * 100 / 1600000, stored as 65.
  cover.percent = static_cast<std::uint32_t>(covered * 100 / output);
  // An unknown stacking order counts as on top, but without a monitor the early return leaves this
  // false.
  cover.on_top = placement.on_top.value_or(true);
  return cover;
}

std::string screen_not_covered_error(const webview::WindowPlacement& placement) {
  const ScreenRect shown = intersection(placement.window, placement.output);
  return std::string(kScreenNotCoveredPrefix) + "the test window covers " + size_text(shown) + " of the " +
         size_text(placement.output) + " screen (" + std::to_string(judge_screen_cover(placement).percent) + " %)";
}

}  // namespace kestrova::lockdown
