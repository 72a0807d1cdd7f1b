// The Windows slice the engine runs on, rebuilt over POSIX and SDL2.
#pragma once

#include "win32/Clipboard.h"
#include "win32/Debug.h"
#include "win32/Keys.h"
#include "win32/ProcessorIdle.h"
#include "win32/Profile.h"
#include "win32/RawInput.h"
#include "win32/Sync.h"
#include "win32/System.h"
#include "win32/Thread.h"
#include "win32/Time.h"
#include "win32/Types.h"
#include "win32/Window.h"
