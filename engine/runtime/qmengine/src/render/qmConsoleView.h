// qmConsoleView: draws the console (base/qmConsole) in its render pass: a
// semi-transparent background of two strips (output area and input line)
// in the dynamic vertex buffer "qmConsole", the prompt ">", the input line,
// the blinking cursor "_" and one text component per visible output line,
// all in the console font "_fonts:inconsolata.otf" at 15 pixels. The shell
// installs it with qmConsole::SetView(qmConsoleRenderView::Get()) before
// qmConsole::Init. Game thread only.
#pragma once

#include "base/qmConsole.h"

namespace qmConsoleRenderView {
// The view's hooks.
const qmConsoleView* Get();
}  // namespace qmConsoleRenderView
