/*
 * Finds a font file for a family name through fontconfig, renders its glyphs with FreeType into
 * 8-bit coverage maps and keeps each result. A request for a glyph goes through Sized, which finds
 * or opens the face, and reaches MakeGlyph only when the quick ASCII table has no entry. Faces,
 * sizes and glyphs stay until the engine is destroyed, so references to them remain valid as the
 * caches grow. Even a lookup changes the caches, so concurrent use needs a lock outside.
 */
#include "graphics/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <stdexcept>

#include "hostmodel/PluginLibrary.h"

namespace quarnel::simulator {

struct TFontEngine::TFace {
  FT_Face Face = nullptr;
  std::string File, Family;
  int Size = 0;
};

std::string FontAliasFile() {
  return (std::filesystem::path(quarnel::hostmodel::ExecutableDirectory()) / "quarnel-fonts.conf")
      .string();
}

std::u32string Utf32FromUtf8(std::string_view text) {
  std::u32string out;
  Utf32FromUtf8Into(text, out);
  return out;
}

// Clears and refills `out`, so a caller can reuse its storage. The lead byte gives the length and
// the first bits, and each following byte adds six: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9. The
// bytes are not validated; a sequence cut off by the end of the text yields one code point from
// the bytes present.
void Utf32FromUtf8Into(std::string_view text, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0   ? c
                  : extra == 1 ? (c & 0x1Fu)
                  : extra == 2 ? (c & 0x0Fu)
                               : (c & 0x07u);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    out += cp;
    i += static_cast<std::size_t>(extra) + 1;
  }
}

TFontEngine::TFontEngine(const std::string& aliasFile) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library))
    throw std::runtime_error("FreeType cannot be initialised");
  library_ = library;
  // A configuration of its own, so the aliases loaded below do not affect other users of
  // fontconfig in the process.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config)
    throw std::runtime_error("fontconfig cannot load its configuration");
  config_ = config;
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(aliasFile.c_str()), FcTrue))
    throw std::runtime_error(aliasFile + ": the font alias file cannot be loaded");
}

// Faces belong to the FreeType library, so they are closed before it.
TFontEngine::~TFontEngine() {
  for (auto& [name, face] : faces_)
    if (face->Face)
      FT_Done_Face(face->Face);
  FT_Done_FreeType(static_cast<FT_Library>(library_));
  FcConfigDestroy(static_cast<FcConfig*>(config_));
}

// Opens a face on first use and caches it under the requested name. Two names that resolve to one
// file get a face each. A failure throws and caches nothing, so a later call tries again.
TFontEngine::TFace& TFontEngine::Face(const std::string& family) {
  auto at = faces_.find(family);
  if (at != faces_.end())
    return *at->second;
  auto face = std::make_unique<TFace>();
  FcConfig* config = static_cast<FcConfig*>(config_);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Applies the configuration's rules, the aliases among them, and has to come before the defaults
  // are filled in and the match is made.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Gives the closest font, not necessarily the requested family; FamilyOf tells which one was
  // chosen.
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  int index = 0;
  if (match) {
    FcChar8* file = nullptr;
    FcChar8* name = nullptr;
    // The strings belong to the match, so they are copied before it is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
      face->File = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
      face->Family = reinterpret_cast<const char*>(name);
    // Selects the face within a file that holds several; it stays 0 if the match gives none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
  }
  if (face->File.empty() ||
      FT_New_Face(static_cast<FT_Library>(library_), face->File.c_str(), index, &face->Face))
    throw std::runtime_error("no font file found for the family \"" + family + "\"");
  return *faces_.emplace(family, std::move(face)).first->second;
}

std::string TFontEngine::FileFor(const std::string& family) {
  return Face(family).File;
}
std::string TFontEngine::FamilyOf(const std::string& family) {
  return Face(family).Family;
}

// Text asks for many glyphs in a row with one family and size, so the last answer is checked
// before the face lookup and the search through the sizes.
TFontEngine::TSized& TFontEngine::Sized(const std::string& family, int pixelSize) {
  if (last_ && last_->Size == pixelSize && lastFamily_ == family)
    return *last_;
  TFace& face = Face(family);
  TSized* found = nullptr;
  for (const auto& sized : sized_)
    if (sized->Face == &face && sized->Size == pixelSize)
      found = sized.get();
  if (!found) {
    sized_.push_back(std::make_unique<TSized>());
    found = sized_.back().get();
    found->Face = &face;
    found->Size = pixelSize;
  }
  lastFamily_ = family;
  last_ = found;
  return *found;
}

const TGlyph& TFontEngine::Glyph(const std::string& family, int pixelSize, char32_t codepoint) {
  // Bounds the size that FreeType gets and the memory a glyph takes: 0 becomes 1 and 600 becomes
  // 512. The clamped size is also the cache key.
  pixelSize = std::max(1, std::min(pixelSize, 512));
  TSized& sized = Sized(family, pixelSize);
  if (codepoint >= sized.Ascii.size())
    return MakeGlyph(*sized.Face, pixelSize, codepoint);
  // A reference into the table, so the assignment below fills the entry. The table only borrows
  // the glyph; glyphs_ owns it.
  const TGlyph*& glyph = sized.Ascii[codepoint];
  if (!glyph)
    glyph = &MakeGlyph(*sized.Face, pixelSize, codepoint);
  return *glyph;
}

const TGlyph& TFontEngine::MakeGlyph(TFace& face, int pixelSize, char32_t codepoint) {
  auto key = std::make_tuple(&face, pixelSize, codepoint);
  auto at = glyphs_.find(key);
  if (at != glyphs_.end())
    return *at->second;
  auto glyph = std::make_unique<TGlyph>();
  // All sizes of a family share one FreeType face, so its size must be switched before loading
  // when the previous glyph used another.
  if (face.Size != pixelSize) {
    FT_Set_Pixel_Sizes(face.Face, 0, static_cast<FT_UInt>(pixelSize));
    face.Size = pixelSize;
  }
  const FT_UInt index = FT_Get_Char_Index(face.Face, codepoint);
  // Index 0 is the font's own placeholder for characters it lacks; it is still rendered, and the
  // flag lets a caller tell.
  glyph->Missing = index == 0;
  // If loading fails, the glyph keeps its initial values and is cached all the same, so the
  // attempt is not repeated.
  if (FT_Load_Glyph(face.Face, index, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face.Face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph->Width = static_cast<int>(bitmap.width);
    glyph->Height = static_cast<int>(bitmap.rows);
    glyph->Left = slot->bitmap_left;
    glyph->Top = slot->bitmap_top;
    // FreeType gives the advance in 64ths of a pixel: 640 is 10 pixels.
    glyph->Advance = static_cast<double>(slot->advance.x) / 64.0;
    glyph->Coverage.resize(static_cast<std::size_t>(glyph->Width) *
                           static_cast<std::size_t>(glyph->Height));
    // Copied row by row because FreeType's rows may be padded, so that pitch exceeds the width;
    // Coverage has no gaps.
    for (int row = 0; row < glyph->Height; ++row)
      for (int col = 0; col < glyph->Width; ++col)
        glyph->Coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph->Width) +
                        static_cast<std::size_t>(col)] = bitmap.buffer[row * bitmap.pitch + col];
  }
  return *glyphs_.emplace(key, std::move(glyph)).first->second;
}

// The sum of the advances, without kerning; an empty text is 0 wide. Measuring also renders and
// caches glyphs not seen before.
double TFontEngine::Measure(const std::string& family, int pixelSize, const std::u32string& text) {
  double width = 0;
  for (char32_t c : text)
    width += Glyph(family, pixelSize, c).Advance;
  return width;
}

// The engine keeps ownership; the pointers are not const, so a caller can update the cached glyphs
// in place. Glyphs made later are not in the list.
std::vector<TGlyph*> TFontEngine::AllGlyphs() {
  std::vector<TGlyph*> out;
  for (auto& [key, glyph] : glyphs_)
    out.push_back(glyph.get());
  return out;
}

}  // namespace quarnel::simulator
