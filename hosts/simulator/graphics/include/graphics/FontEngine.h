// Fonts for the text overlay and the ribbon: families resolved through fontconfig (with the
// simulator's alias file loaded on top of the system's configuration), glyphs rendered with
// FreeType.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quarnel::simulator {

struct TGlyph {
  int Width = 0, Height = 0;  // bitmap size
  int Left = 0, Top = 0;      // from the pen position to the bitmap's left and top (y up)
  double Advance = 0;
  std::vector<std::uint8_t> Coverage;  // Width x Height, top row first
  bool Missing = false;                // the face has no glyph for the character
  // For the renderer's use: the glyph's own texture, and its place in the renderer's atlas
  // (page -1: not placed yet).
  unsigned Texture = 0;
  int AtlasPage = -1, AtlasX = 0, AtlasY = 0;
};

class TFontEngine {
 public:
  // Loads the system's fontconfig configuration and then `aliasFile`. Throws std::runtime_error.
  explicit TFontEngine(const std::string& aliasFile);
  ~TFontEngine();
  TFontEngine(const TFontEngine&) = delete;
  TFontEngine& operator=(const TFontEngine&) = delete;

  // The font file fontconfig picks for a family name (UTF-8).
  std::string FileFor(const std::string& family);
  // The family name of the face picked for `family`.
  std::string FamilyOf(const std::string& family);
  const TGlyph& Glyph(const std::string& family, int pixelSize, char32_t codepoint);
  double Measure(const std::string& family, int pixelSize, const std::u32string& text);
  // Glyphs made so far (the renderer uploads and caches their textures).
  std::vector<TGlyph*> AllGlyphs();

 private:
  struct TFace;
  // A face at one pixel size: its glyphs of the first 128 code points, each made once.
  struct TSized {
    TFace* Face = nullptr;
    int Size = 0;
    std::array<const TGlyph*, 128> Ascii{};
  };
  TFace& Face(const std::string& family);
  TSized& Sized(const std::string& family, int pixelSize);
  const TGlyph& MakeGlyph(TFace& face, int pixelSize, char32_t codepoint);
  void* library_ = nullptr;  // FT_Library
  void* config_ = nullptr;   // FcConfig*
  std::map<std::string, std::unique_ptr<TFace>> faces_;
  std::map<std::tuple<TFace*, int, char32_t>, std::unique_ptr<TGlyph>> glyphs_;
  std::vector<std::unique_ptr<TSized>> sized_;
  // The family and size asked for last, and what they gave.
  std::string lastFamily_;
  TSized* last_ = nullptr;
};

// The alias file shipped beside the executable.
std::string FontAliasFile();
std::u32string Utf32FromUtf8(std::string_view text);
// The same into `out`, replacing what it held and keeping its storage where that is enough.
void Utf32FromUtf8Into(std::string_view text, std::u32string& out);

}  // namespace quarnel::simulator
