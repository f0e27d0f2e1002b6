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

}  // namespace quorvane
