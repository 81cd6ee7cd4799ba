#pragma once
// `tollbrook render-probe URL...`: renders pages in the browser engine and prints what each
// asked for while it ran and the links of its final document. A developer's tool (hidden
// from --help), to try the renderer on a site by hand.
#ifdef TB_WITH_RENDER
#include "app/cli.h"

namespace cli {
Command renderProbeCommand();
int runRenderProbe(const QStringList &args);
} // namespace cli
#endif
