#pragma once

#include "render/cpu_renderer.h"
#include "render/draw_commands.h"
#include "render/text_engine.h"

// The drawing half of a PNG request: a whole command list executed into one image, which the
// request then encodes (encodePngBytes, CpuRenderer::writePng). A request that resolved its
// commands through a RequestTextEngine hands that same engine here, so that drawing lays out
// exactly the texts that resolution measured.

namespace quorvane {

// A renderer over a new image of the list's size, every pixel the list's background, after every
// command has been drawn in list order with text laid out by `engine`; its glyph cache and clip
// stack are released again, so only the image remains. A size that the PNG encoder cannot encode
// is refused (checkPngEncodable's error) before an image of that size is allocated only to be
// thrown away. Throws what the commands throw (drawMarkers' checks, text drawing).
CpuRenderer drawCommandList(const DrawCommandList& commands, const ITextEngine& engine);

}  // namespace quorvane
