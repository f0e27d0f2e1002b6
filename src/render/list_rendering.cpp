#include "render/list_rendering.h"

#include "render/png_output.h"

namespace quorvane {

CpuRenderer drawCommandList(const DrawCommandList& commands, const ITextEngine& engine) {
  checkPngEncodable(commands.width, commands.height);
  CpuRenderer renderer{makeRgbaImage(commands.width, commands.height, commands.background), {},
                       &engine, {}};
  for (const DrawCommand& command : commands.commands) renderer.draw(command);
  // Drawing is over: the glyph bitmaps and any clips left pushed go before the image is encoded,
  // which needs memory of its own.
  renderer.glyphCache.clear();
  renderer.clipStack.clear();
  return renderer;
}

std::vector<std::uint8_t> renderPngBytes(const DrawCommandList& commands,
                                         const ITextEngine& engine) {
  return encodePngBytes(drawCommandList(commands, engine).image);
}

void renderPngFile(const DrawCommandList& commands, const ITextEngine& engine,
                   const std::filesystem::path& outputPath) {
  // writePng encodes in memory before it opens anything, and replaces the file only once every
  // byte is written: a failure of drawing or encoding never reaches the file.
  drawCommandList(commands, engine).writePng(outputPath);
}

}  // namespace quorvane
