// Scene scripts of the graphics engine stand-in: parsing, the default scene, the engine's test
// font, and a scene drawn with the engine's own routines (the reference picture).
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "graphics_engine.h"
#include "graphics_engine_internal.h"
#include "winplat/graphics_engine_sim.h"

namespace simeng {

namespace {

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so 010 is 8. The range
// covers signed coordinates and unsigned 32-bit colours alike: 0xFFFFFFFF is stored as -1, and the
// cast to ULONG in ParseScene gives the same bits back.
bool SnNumber(const std::string& word, LONG* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const int64_t v = std::strtoll(word.c_str(), &end, 0);
  // The whole word must be used up, so 12px is refused. A number too long for 64 bits is clamped
  // by strtoll and then falls outside the range.
  if (end == nullptr || *end != '\0' || v < INT32_MIN || v > int64_t{0xFFFFFFFF}) return false;
  *out = static_cast<LONG>(static_cast<int64_t>(v));
  return true;
}

// Coordinates the engine's 28.4 paths can hold.
bool SnCoordinate(LONG v) { return v > -0x4000000 && v < 0x4000000; }

}  // namespace

// Written in the grammar ParseScene reads. Steps paint over one another, so the background comes
// first and the copy follows the panels it copies.
const char* DefaultSceneScript() {
  return "# background, panels and a copy of one of them\n"
         "fill 0 0 640 480 0x00204060\n"
         "fill 20 20 220 140 0x00C0C0C0\n"
         "fill 40 40 120 100 0x00FF0000\n"
         "copy 20 20 220 140 240 20\n"
         "# lines in every octant from one centre\n"
         "line 320 300 420 320 0x00FFFFFF\n"
         "line 320 300 340 400 0x00FFFF00\n"
         "line 320 300 220 280 0x0000FFFF\n"
         "line 320 300 300 200 0x00FF00FF\n"
         "line 320 300 420 400 0x0000FF00\n"
         "polyline 0x00FF8000 closed 460 200 600 220 540 330\n"
         "text 40 180 0x00FFFFFF 0x00000080 \"SCENE 1\"\n"
         "text 40 200 0x00FFFF00 none \"ENGINE\"\n"
         "# a 32-bit image, translated to the desktop's format\n"
         "image 480 40 64 48\n";
}

// Reads one step from a line and yields either the whole script or nothing: a failure empties the
// scene and names the line, counted from 1 with blank and comment lines included. The error
// pointer may be null, the scene pointer may not.
bool ParseScene(const std::string& script, Scene* scene, std::string* error) {
  scene->clear();
  std::istringstream lines(script);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto fail = [&](const std::string& what) {
      if (error) *error = "line " + std::to_string(number) + ": " + what;
      scene->clear();
      return false;
    };
    // The comment is cut off before quotes are looked for, so a quoted text cannot hold a '#'.
    const size_t hash = line.find('#');
    std::string body = line.substr(0, hash);
    // The text of a text step, in quotes, is taken out before the words are split.
    std::string quoted;
    const size_t q1 = body.find('"');
    if (q1 != std::string::npos) {
      const size_t q2 = body.find('"', q1 + 1);
      if (q2 == std::string::npos) return fail("unterminated text");
      quoted = body.substr(q1 + 1, q2 - q1 - 1);
      // Only blanks may follow the closing quote; the carriage return is among them so that
      // scripts with CRLF line ends parse.
      if (body.find_first_not_of(" \t\r", q2 + 1) != std::string::npos)
        return fail("words after the text");
      body = body.substr(0, q1);
    }
    std::istringstream in(body);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) {
      if (q1 != std::string::npos) return fail("text without a step");
      continue;
    }
    std::vector<LONG> n;
    const std::string& verb = words[0];
    SceneStep step;
    // Demands exactly count words from the given index to the end of the line, so both missing and
    // surplus words fail. On success n holds the values in order; it is emptied at the start of a
    // call.
    auto numbers = [&](size_t from, size_t count) {
      n.clear();
      if (words.size() != from + count) return false;
      for (size_t i = from; i < words.size(); ++i) {
        LONG v;
        if (!SnNumber(words[i], &v)) return false;
        n.push_back(v);
      }
      return true;
    };
    if (verb == "fill") {
      if (!numbers(1, 5)) return fail("fill needs L T R B COLOR");
      step.kind = SceneStep::kFill;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.color = static_cast<ULONG>(n[4]);
    } else if (verb == "copy") {
      if (!numbers(1, 6)) return fail("copy needs L T R B X Y");
      step.kind = SceneStep::kCopy;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.to = {n[4], n[5]};
    } else if (verb == "line") {
      if (!numbers(1, 5)) return fail("line needs X1 Y1 X2 Y2 COLOR");
      step.kind = SceneStep::kLine;
      step.points = {{n[0], n[1]}, {n[2], n[3]}};
      step.color = static_cast<ULONG>(n[4]);
    } else if (verb == "polyline") {
      // Index of the first coordinate, 2 or, after the word closed, 3. The default scene's closed
      // polyline has 9 words, which leaves 6 numbers and so three points. An odd count or fewer
      // than 4 numbers is refused.
      size_t first = 2;
      step.closed = words.size() > 2 && words[2] == "closed";
      if (step.closed) ++first;
      if (words.size() < first + 4 || (words.size() - first) % 2 != 0 ||
          !numbers(first, words.size() - first))
        return fail("polyline needs COLOR [closed] and at least two points");
      LONG color;
      if (!SnNumber(words[1], &color)) return fail("polyline needs a colour");
      step.kind = SceneStep::kPolyline;
      step.color = static_cast<ULONG>(color);
      for (size_t i = 0; i < n.size(); i += 2) step.points.push_back({n[i], n[i + 1]});
    } else if (verb == "text") {
      // The quoted text is already out of the words, so five remain: the verb, X, Y, COLOR and
      // BACK.
      if (q1 == std::string::npos || words.size() != 5)
        return fail("text needs X Y COLOR BACK \"TEXT\"");
      LONG x, y, color, back = 0;
      if (!SnNumber(words[1], &x) || !SnNumber(words[2], &y) || !SnNumber(words[3], &color) ||
          (words[4] != "none" && !SnNumber(words[4], &back)))
        return fail("text needs X Y COLOR BACK \"TEXT\"");
      step.kind = SceneStep::kText;
      step.points = {{x, y}};
      step.color = static_cast<ULONG>(color);
      // With none the background colour stays 0 and goes unused, because the drawing code passes
      // no background rectangle.
      step.opaque = words[4] != "none";
      step.back = static_cast<ULONG>(back);
      step.text = quoted;
      if (step.text.size() > 256) return fail("text longer than 256 characters");
    } else if (verb == "stretch") {
      if (!numbers(1, 8)) return fail("stretch needs L T R B L2 T2 R2 B2");
      step.kind = SceneStep::kStretch;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.target = {n[4], n[5], n[6], n[7]};
    } else if (verb == "alpha" || verb == "transparent") {
      if (!numbers(1, 7))
        return fail(verb + " needs L T R B X Y " + (verb == "alpha" ? "ALPHA" : "KEY"));
      step.kind = verb == "alpha" ? SceneStep::kAlpha : SceneStep::kTransparent;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.to = {n[4], n[5]};
      step.color = static_cast<ULONG>(n[6]);
      // The comparison is unsigned, so a negative value such as -1 becomes a very large one and is
      // refused too.
      if (verb == "alpha" && step.color > 255) return fail("alpha is 0 to 255");
    } else if (verb == "gradient") {
      if (!numbers(1, 6)) return fail("gradient needs L T R B COLOR1 COLOR2");
      step.kind = SceneStep::kGradient;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.color = static_cast<ULONG>(n[4]);
      step.back = static_cast<ULONG>(n[5]);
    } else if (verb == "palette") {
      // The entries must lie within 0 to 255: 16 240 reaches exactly 256 and passes, 16 241 does
      // not. The first entry and the count travel in to.x and to.y.
      if (!numbers(1, 2) || n[0] < 0 || n[1] < 1 || n[0] + n[1] > 256)
        return fail("palette needs FIRST COUNT within 256 entries");
      step.kind = SceneStep::kPalette;
      step.to = {n[0], n[1]};
    } else if (verb == "pointer" || verb == "move" || verb == "bitmap") {
      if (!numbers(1, 2)) return fail(verb + (verb == "bitmap" ? " needs W H" : " needs X Y"));
      step.kind = verb == "pointer" ? SceneStep::kPointer
                  : verb == "move"  ? SceneStep::kMovePointer
                                    : SceneStep::kDeviceBitmap;
      // For pointer and move this is a position, for bitmap a width and height, which is why just
      // the bitmap is limited below.
      step.to = {n[0], n[1]};
      if (verb == "bitmap" && (n[0] < 1 || n[1] < 1 || n[0] > 4096 || n[1] > 4096))
        return fail("bitmap needs W H from 1 to 4096");
    } else if (verb == "escape" || verb == "notify") {
      if (!numbers(1, 1)) return fail(verb + (verb == "escape" ? " needs CODE" : " needs TYPE"));
      step.kind = verb == "escape" ? SceneStep::kEscape : SceneStep::kNotify;
      // The colour field carries the escape code or the notification type; these steps have no
      // colour.
      step.color = static_cast<ULONG>(n[0]);
    } else if (verb == "synchronize" || verb == "gamma") {
      // A count of zero means that the verb must stand alone on its line.
      if (!numbers(1, 0)) return fail(verb + " takes nothing");
      step.kind = verb == "gamma" ? SceneStep::kGammaRamp : SceneStep::kSynchronize;
    } else if (verb == "fillpath" || verb == "strokefill") {
      // Index of the first coordinate: strokefill has a second colour before its points. Six
      // numbers at least are needed from there, the three corners of the smallest area.
      const size_t first = verb == "fillpath" ? 2 : 3;
      const std::string usage = verb == "fillpath"
                                    ? "fillpath needs COLOR and at least three points"
                                    : "strokefill needs COLOR FILL and at least three points";
      if (words.size() < first + 6 || (words.size() - first) % 2 != 0 ||
          !numbers(first, words.size() - first))
        return fail(usage);
      LONG color, fill = 0;
      if (!SnNumber(words[1], &color) || (first == 3 && !SnNumber(words[2], &fill)))
        return fail(usage);
      step.kind = verb == "fillpath" ? SceneStep::kFillPath : SceneStep::kStrokeAndFillPath;
      // For strokefill this is the colour of the outline, and back the colour of the inside.
      step.color = static_cast<ULONG>(color);
      step.back = static_cast<ULONG>(fill);
      step.closed = true;
      for (size_t i = 0; i < n.size(); i += 2) step.points.push_back({n[i], n[i + 1]});
    } else if (verb == "paint") {
      if (!numbers(1, 5)) return fail("paint needs L T R B COLOR");
      step.kind = SceneStep::kPaint;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.color = static_cast<ULONG>(n[4]);
      // Refused here, before drawing, so a paint step in a parsed scene has a positive width and
      // height. It may still lie wholly off the surface.
      if (step.rect.left >= step.rect.right || step.rect.top >= step.rect.bottom)
        return fail("paint needs a rectangle that is not empty");
    } else if (verb == "plgblt") {
      if (!numbers(1, 10)) return fail("plgblt needs L T R B X0 Y0 X1 Y1 X2 Y2");
      step.kind = SceneStep::kPlgBlt;
      step.rect = {n[0], n[1], n[2], n[3]};
      // The corners are those that the source's top left, top right and bottom left go to. The
      // engine's own drawing takes just an upright target: 10 10 60 10 10 40 becomes the rectangle
      // 10 10 60 40.
      step.points = {{n[4], n[5]}, {n[6], n[7]}, {n[8], n[9]}};
    } else if (verb == "stretchrop") {
      if (!numbers(1, 9)) return fail("stretchrop needs L T R B L2 T2 R2 B2 ROP");
      step.kind = SceneStep::kStretchRop;
      step.rect = {n[0], n[1], n[2], n[3]};
      step.target = {n[4], n[5], n[6], n[7]};
      // The raster operation travels in the colour field. The engine's own drawing accepts 0xCCCC,
      // a plain copy, and refuses the rest, which need the driver's function.
      step.color = static_cast<ULONG>(n[8]);
    } else if (verb == "mode") {
      if (!numbers(1, 3) || n[0] < 1 || n[1] < 1 || n[2] < 0) return fail("mode needs W H FREQ");
      step.kind = SceneStep::kMode;
      step.to = {n[0], n[1]};
      // The frequency travels in the colour field and may be 0, while width and height start at 1.
      step.color = static_cast<ULONG>(n[2]);
    } else if (verb == "image") {
      if (!numbers(1, 4) || !ImageSizeFits(n[2], n[3]))
        return fail("image needs X Y W H, W and H from 1 to 256");
      step.kind = SceneStep::kImage;
      step.to = {n[0], n[1]};
      // The rectangle gives the size of the image from a zero origin; its place on the screen is
      // in to.
      step.rect = {0, 0, n[2], n[3]};
    } else if (verb == "directdraw") {
      if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
        return fail("directdraw needs on or off");
      step.kind = SceneStep::kDirectDraw;
      step.opaque = words[1] == "on";
    } else {
      return fail("unknown step '" + verb + "'");
    }
    // ScenePath multiplies points by 16, and this bound keeps the product in 32 bits: below
    // 0x4000000 it stays below 0x40000000. Checking here covers all verbs that fill points.
    for (const POINTL& p : step.points)
      if (!SnCoordinate(p.x) || !SnCoordinate(p.y)) return fail("coordinate out of range");
    scene->push_back(std::move(step));
  }
  return true;
}

// Lays the text out in fixed cells of 8 by 8 pixels from the step's first point, which must exist.
// An empty text gives no glyphs.
std::vector<winkernel::StringGlyph> TestFontGlyphs(const SceneStep& step) {
  std::vector<winkernel::StringGlyph> glyphs;
  LONG x = step.points[0].x;
  // Read as unsigned so that bytes from 0x80 up give positive handles and patterns.
  for (unsigned char c : step.text) {
    winkernel::StringGlyph g;
    g.handle = c;
    g.position = {x, step.points[0].y};
    g.size = {8, 8};
    // One byte for a row of eight pixels, all clear at first. For 'A', 65, row 0 works out as 65 *
    // 3 * 0x45 = 13455, shifted right by two 3363, low byte 0x23, and with the frame's 0x7E the
    // row becomes 0x7F.
    g.bits.assign(8, 0);
    // A space has no ink; every other character a pattern of its own, framed top and bottom.
    if (c != ' ')
      for (unsigned r = 0; r < 8; ++r)
        g.bits[r] =
            static_cast<uint8_t>(((c * (r + 3) * 0x45u) >> 2) | ((r == 0 || r == 7) ? 0x7E : 0));
    glyphs.push_back(std::move(g));
    x += 8;
  }
  return glyphs;
}

// The cells TestFontGlyphs fills, with right and bottom exclusive: "SCENE 1" has 7 characters, so
// at 40 180 it covers 40 180 96 188. The same rectangle bounds the string and serves as its opaque
// background.
RECTL TextBackground(const SceneStep& step) {
  const LONG x = step.points[0].x, y = step.points[0].y;
  return {x, y, x + 8 * static_cast<LONG>(step.text.size()), y + 8};
}

// Draws the same steps as DisplayDriverHost::Draw but with no driver function and no clip. It
// needs a surface whose pixels are in memory, hence the test of pvScan0. The first failing step
// ends it and leaves the picture partly drawn.
bool DrawSceneOnBitmap(SURFOBJ* so, const Scene& scene, XLATEOBJ* xlate) {
  if (so == nullptr || so->pvScan0 == nullptr) return false;
  FONTOBJ* font = winkernel::CreateFont(1, 8);
  bool ok = true;
  for (const SceneStep& scene_step : scene) {
    const SceneStep step = StepInDeviceColours(scene_step, xlate);
    BRUSHOBJ* brush = winkernel::CreateSolidBrush(step.color);
    RECTL r = step.rect;
    POINTL to = step.to;
    // A break in here leaves just the switch, so the brush is freed below before a failure ends
    // the loop.
    switch (step.kind) {
      case SceneStep::kFill:
        ok = EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, nullptr,
                       ROP4_FROM_ROP3(R3_PATCOPY));
        break;
      case SceneStep::kCopy: {
        RECTL target{to.x, to.y, to.x + r.right - r.left, to.y + r.bottom - r.top};
        POINTL from{r.left, r.top};
        ok = EngCopyBits(so, so, nullptr, nullptr, &target, &from);
        break;
      }
      case SceneStep::kLine:
        ok = EngLineTo(so, nullptr, brush, step.points[0].x, step.points[0].y, step.points[1].x,
                       step.points[1].y, nullptr, R2_COPYPEN | R2_COPYPEN << 8);
        break;
      case SceneStep::kPolyline: {
        PATHOBJ* path = ScenePath(step);
        LINEATTRS la{};
        ok = EngStrokePath(so, path, nullptr, nullptr, brush, nullptr, &la,
                           R2_COPYPEN | R2_COPYPEN << 8);
        winkernel::DeletePath(path);
        break;
      }
      case SceneStep::kText: {
        STROBJ* str =
            winkernel::CreateString(TestFontGlyphs(step), TextBackground(step), 0, true, 0);
        BRUSHOBJ* back = winkernel::CreateSolidBrush(step.back);
        RECTL opaque = TextBackground(step);
        ok = EngTextOut(so, str, font, nullptr, nullptr, step.opaque ? &opaque : nullptr, brush,
                        back, nullptr, R2_COPYPEN | R2_COPYPEN << 8);
        winkernel::DeleteBrush(back);
        winkernel::DeleteString(str);
        break;
      }
      case SceneStep::kImage:
        // The null function selects the engine's copy, as there is no driver here.
        ok = ImageStep(so, nullptr, step, xlate, nullptr);
        break;
      default:
        ok = EngineDrawStep(so, nullptr, step);  // the other steps leave the picture as it is
        break;
    }
    winkernel::DeleteBrush(brush);
    if (!ok) break;
  }
  winkernel::DeleteFont(font);
  return ok;
}

// Path coordinates are 28.4 fixed point, so a pixel is 16 units: 460 200 becomes 7360 3200. The
// caller owns the path and frees it with DeletePath. The closed flag is taken from the step, so
// callers that need a closed outline set it on a copy first.
PATHOBJ* ScenePath(const SceneStep& step) {
  winkernel::PathFigure figure;
  for (const POINTL& p : step.points) figure.points.push_back({p.x * 16, p.y * 16});
  figure.closed = step.closed;
  return winkernel::CreatePath({figure});
}

}  // namespace simeng
